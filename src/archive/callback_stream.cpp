#include "archive/callback_stream.h"

#include <new>

#include "platform/failures.h"

namespace zelk {

CallbackStream::CallbackStream(const Reader& read) : read_(&read) {
  cookie_io_functions_t io = {Read, nullptr, nullptr, nullptr};
  file_.reset(fopencookie(this, "rb", io));
  if (!file_) throw std::bad_alloc();
  std::setvbuf(file_.get(), nullptr, _IOFBF, kStreamBuffer);
}

CallbackStream::CallbackStream(const Writer& write, size_t bufferBytes) : write_(&write) {
  cookie_io_functions_t io = {nullptr, Write, nullptr, nullptr};
  file_.reset(fopencookie(this, "wb", io));
  if (!file_) throw std::bad_alloc();
  std::setvbuf(file_.get(), nullptr, _IOFBF, bufferBytes);
}

CallbackStream::~CallbackStream() {
  stopped_ = true;
  file_.reset();
}

// A count beyond what was asked for is a failure too: stdio would take
// bytes that are not there.
ssize_t CallbackStream::Read(void* cookie, char* data, size_t size) {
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
ssize_t CallbackStream::Write(void* cookie, const char* data, size_t size) {
  auto* self = static_cast<CallbackStream*>(cookie);
  if (self->stopped_) return self->failed_ ? 0 : static_cast<ssize_t>(size);
  bool written = false;
  try {
    written = (*self->write_)(data, size);
  } catch (...) {
    self->thrown_ = std::current_exception();
  }
  if (written) return static_cast<ssize_t>(size);
  self->stopped_ = self->failed_ = true;
  return 0;
}

void CallbackStream::Finish() {
  if (write_) std::fflush(file_.get());
  Rethrow();
}

void CallbackStream::Rethrow() const {
  if (thrown_) std::rethrow_exception(thrown_);
  if (!failed_) return;
  if (read_) ThrowCantReadInput();
  ThrowCantWrite();
}

}  // namespace zelk
