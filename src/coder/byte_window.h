// The archive's bytes as unpacking takes them: read from the file a window
// at a time, so that taking one costs a comparison and a load rather than a
// call into the library. The coded streams and the entry framing between
// them are taken from the same window, so a byte read ahead is never lost.
#ifndef ZELK_CODER_BYTE_WINDOW_H
#define ZELK_CODER_BYTE_WINDOW_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zelk {

struct ByteWindow {
  static constexpr size_t kBytes = size_t{1} << 16;
  // A decoder may take this many bytes without looking at the limit once
  // MakeRoom has run: a number is at most 55 intervals, and an interval
  // takes at most 12 bytes.
  static constexpr size_t kRoom = 1024;
  const uint8_t* next = nullptr;   // the next byte to take
  const uint8_t* limit = nullptr;  // the end of the bytes read from the file
  // Equal to limit once the file has ended and kRoom ones follow its last
  // byte: MakeRoom then has nothing to move or read.
  const uint8_t* padded = nullptr;
  // Written before they are read: left unset when the window is made, so
  // that a stream of a few bytes touches a few of its pages.
  uint8_t bytes[kBytes + kRoom];
};

// Drops what the window holds: the file's next byte is the next one taken.
inline void ClearWindow(ByteWindow& window) {
  window.next = nullptr;
  window.limit = nullptr;
  window.padded = nullptr;
}

// Takes the next byte of a window whose bytes are all taken, after reading
// the file's next ones into it; EOF when the file has no more (or cannot be
// read), and the window stays empty.
int RefillAndTake(ByteWindow& window, std::FILE* file);

// Makes sure that kRoom bytes follow next: bytes of the file, or where the
// file ends, bytes of ones behind its last byte. Returns false when next had
// gone past the file's end already; next is then at the end again.
bool MakeRoom(ByteWindow& window, std::FILE* file);

// The next byte of the file behind the window, or EOF: what getc would give.
inline int TakeByte(ByteWindow& window, std::FILE* file) {
  if (__builtin_expect(window.next != window.limit, 1)) return *window.next++;
  return RefillAndTake(window, file);
}

}  // namespace zelk

#endif
