// Owning handles for the run's files, so every path out of the codec,
// failures included, closes what it opened.
#ifndef ZELK_PLATFORM_FILE_HANDLE_H
#define ZELK_PLATFORM_FILE_HANDLE_H

#include <cstdio>
#include <memory>

namespace zelk {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// One byte into a stream that only the calling thread writes, without
// stdio's lock.
inline int PutByte(int c, std::FILE* f) {
#ifdef _WIN32
  return _putc_nolock(c, f);
#else
  return putc_unlocked(c, f);
#endif
}

// Large stdio buffers: the coder reads and writes the archive byte by byte.
constexpr size_t kStreamBuffer = 1 << 20;

// Flushes and closes; false when any write to the stream failed.
inline bool CloseWritten(FileHandle& file) {
  std::FILE* f = file.release();
  bool failed = std::ferror(f) != 0;
  return (std::fclose(f) == 0) && !failed;
}

}  // namespace zelk

#endif
