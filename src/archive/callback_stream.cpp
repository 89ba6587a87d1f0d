/*
 * Two static functions, given the object as cookie, pass stdio's calls to the callback and record
 * its failure or end, after which it is not called again. Finish closes the stream and then raises
 * what was recorded.
 */
#include "archive/callback_stream.h"

#include <new>

#include "platform/failures.h"

namespace zelk {

CallbackStream::CallbackStream(const Reader& read) : read_(&read) {
  StreamFunctions io;
  io.read = Read;
  if (!file_.Open(this, io, kStreamBuffer)) throw std::bad_alloc();
}

CallbackStream::CallbackStream(const Writer& write, size_t bufferBytes) : write_(&write) {
  StreamFunctions io;
  io.write = Write;
  if (!file_.Open(this, io, bufferBytes)) throw std::bad_alloc();
}

CallbackStream::~CallbackStream() {
  // Set before Close, whose flush then finds Write claiming the bytes as written without calling
  // the writer.
  stopped_ = true;
  file_.Close();
}

// A count beyond what was asked for is a failure too: stdio would take
// bytes that are not there.
long CallbackStream::Read(void* cookie, char* data, size_t size) {
  auto* self = static_cast<CallbackStream*>(cookie);
  if (self->stopped_) return self->failed_ ? -1 : 0;
  long got = -1;
  try {
    got = (*self->read_)(data, size);
  } catch (...) {
    self->thrown_ = std::current_exception();
  }
  if (got < 0 || static_cast<size_t>(got) > size) {
    self->stopped_ = self->failed_ = true;
    return -1;
  }
  self->stopped_ = got == 0;
  return got;
}

// stdio takes a count below size as a failed write.
long CallbackStream::Write(void* cookie, const char* data, size_t size) {
  auto* self = static_cast<CallbackStream*>(cookie);
  if (self->stopped_) return self->failed_ ? 0 : static_cast<long>(size);
  bool written = false;
  try {
    written = (*self->write_)(data, size);
  } catch (...) {
    self->thrown_ = std::current_exception();
  }
  if (written) return static_cast<long>(size);
  self->stopped_ = self->failed_ = true;
  return 0;
}

void CallbackStream::Finish() {
  // Closing comes first because the last flush may itself make the writer fail.
  file_.Close();
  Rethrow();
}

void CallbackStream::Rethrow() const {
  // A throwing callback sets failed_ as well, so its own exception is tested first, or the fixed
  // failure would hide it.
  if (thrown_) std::rethrow_exception(thrown_);
  if (!failed_) return;
  if (read_) ThrowCantReadInput();
  ThrowCantWrite();
}

}  // namespace zelk
