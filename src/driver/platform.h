// The platform layer: the tick counter and the console stream that the codec
// prints its progress characters to.
#ifndef ZELK_DRIVER_PLATFORM_H
#define ZELK_DRIVER_PLATFORM_H

#include <cstdint>
#include <cstdio>

namespace zelk {

// Milliseconds since the process started, wrapping like a 32-bit counter.
uint32_t Ticks();

// Where progress characters and messages go; null silences them.
void SetConsole(std::FILE* console);
std::FILE* Console();

// One progress character ('D', backspace, 'W' when packing; 'H' unpacking).
inline void ShowProgress(char c) {
  if (std::FILE* console = Console()) std::fputc(c, console);
}

}  // namespace zelk

#endif
