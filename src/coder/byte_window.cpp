#include "coder/byte_window.h"

#include <cstring>

namespace zelk {

namespace {

// Reads up to count bytes; none once the file has ended, where a direct read
// of a large count would ask the system again for every call.
size_t ReadMore(uint8_t* into, size_t count, std::FILE* file) {
  return std::feof(file) ? 0 : std::fread(into, 1, count, file);
}

}  // namespace

int RefillAndTake(ByteWindow& window, std::FILE* file) {
  size_t got = ReadMore(window.bytes, ByteWindow::kBytes, file);
  window.next = window.bytes;
  window.limit = window.bytes + got;
  if (got == 0) return EOF;
  return *window.next++;
}

bool MakeRoom(ByteWindow& window, std::FILE* file) {
  bool withinFile = window.next <= window.limit;
  if (!withinFile) window.next = window.limit;
  size_t kept = static_cast<size_t>(window.limit - window.next);
  if (kept >= ByteWindow::kRoom || (window.padded && window.limit == window.padded))
    return withinFile;
  // A window that was never filled has no bytes to keep, nor an address.
  if (kept > 0) std::memmove(window.bytes, window.next, kept);
  size_t got = ReadMore(window.bytes + kept, ByteWindow::kBytes - kept, file);
  window.next = window.bytes;
  window.limit = window.bytes + kept + got;
  if (kept + got < ByteWindow::kRoom) {
    std::memset(window.bytes + kept + got, 0xFF, ByteWindow::kRoom);
    // Near the end of the file every number would move the bytes left and
    // ask the file again; past its end nothing more comes.
    if (std::feof(file)) window.padded = window.limit;
  }
  return withinFile;
}

}  // namespace zelk
