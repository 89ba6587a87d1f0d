#include "coder/byte_window.h"

namespace zelk {

int RefillAndTake(ByteWindow& window, std::FILE* file) {
  size_t got = std::fread(window.bytes, 1, ByteWindow::kBytes, file);
  window.next = window.bytes;
  window.limit = window.bytes + got;
  if (got == 0) return EOF;
  return *window.next++;
}

}  // namespace zelk
