// A stdio stream over a caller's reader or writer, so that the codec reads
// and writes it as it does an archive file. The callback never sees an
// exception cross the C library: a failure it reports or throws leaves the
// stream in error and stops later calls, and Finish or Rethrow hands it on.
#ifndef ZELK_ARCHIVE_CALLBACK_STREAM_H
#define ZELK_ARCHIVE_CALLBACK_STREAM_H

#include <atomic>
#include <cstdio>
#include <exception>

#include <zelk.h>

#include "platform/callback_file.h"
#include "platform/file_handle.h"

namespace zelk {

class CallbackStream {
 public:
  // The callback must outlive the stream. Throws std::bad_alloc when the
  // stream cannot be made.
  explicit CallbackStream(const Reader& read);
  // A writer gets the bytes bufferBytes at a time.
  explicit CallbackStream(const Writer& write, size_t bufferBytes = kStreamBuffer);
  CallbackStream(const CallbackStream&) = delete;
  CallbackStream& operator=(const CallbackStream&) = delete;
  // Drops what a writer has not received yet: after a failure it gets no more.
  ~CallbackStream();

  std::FILE* stream() const { return file_.stream(); }

  // Hands a writer what is still buffered and closes the stream, without
  // throwing: Run's end or Rethrow tells what failed.
  void Deliver() { file_.Close(); }

  // Runs call, which reads or writes the stream, and then hands a writer what
  // is still buffered. A failure that the callback caused is thrown in place
  // of the codec's: the exception the callback threw, or the fixed failure
  // kCantReadInput or kCantWriteOutput when it reported one.
  template <typename Call>
  auto Run(Call call) {
    try {
      auto result = call();
      Finish();
      return result;
    } catch (const Failure&) {
      Rethrow();
      throw;
    }
  }

 private:
  static long Read(void* cookie, char* data, size_t size);
  static long Write(void* cookie, const char* data, size_t size);
  void Finish();
  // Throws the callback's failure, if there was one.
  void Rethrow() const;

  const Reader* read_ = nullptr;
  const Writer* write_ = nullptr;
  // Set where the functions run, which may be the stream's relay thread;
  // read once the stream is closed, or on that thread.
  std::atomic<bool> stopped_{false};  // the callback failed, ended, or is to get no more
  std::atomic<bool> failed_{false};
  std::exception_ptr thrown_;
  CallbackFile file_;
};

}  // namespace zelk

#endif
