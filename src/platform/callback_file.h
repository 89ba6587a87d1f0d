// A stdio stream whose bytes come from or go to a pair of functions, so that
// the codec reads and writes a caller's reader or writer as it does a file.
// With the GNU C library the functions run inside stdio's calls; elsewhere a
// pipe and a relay thread stand between the stream and the functions, which
// then run on that thread, one call at a time, and have every byte once
// Close returns.
#ifndef ZELK_PLATFORM_CALLBACK_FILE_H
#define ZELK_PLATFORM_CALLBACK_FILE_H

#include <cstddef>
#include <cstdio>
#include <memory>

namespace zelk {

// read: up to size bytes into data; the count, 0 at the end, -1 on failure.
// write: all size bytes; size, or 0 on failure.
struct StreamFunctions {
  long (*read)(void* cookie, char* data, size_t size) = nullptr;
  long (*write)(void* cookie, const char* data, size_t size) = nullptr;
};

class CallbackFile {
 public:
  CallbackFile();
  CallbackFile(const CallbackFile&) = delete;
  CallbackFile& operator=(const CallbackFile&) = delete;
  ~CallbackFile();  // Close

  // Opens a stream that reads through functions.read or, when it is null,
  // writes through functions.write, in pieces of bufferBytes. False when the
  // stream cannot be made.
  bool Open(void* cookie, StreamFunctions functions, size_t bufferBytes);

  std::FILE* stream() const { return file_; }

  // Closes the stream: a writing one hands write what is still buffered
  // first. Once it returns, the functions are not called again.
  void Close();

 private:
  struct Relay;
  std::FILE* file_ = nullptr;
  std::unique_ptr<Relay> relay_;  // only where the stream needs one
};

}  // namespace zelk

#endif
