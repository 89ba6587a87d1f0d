// The tick counter that progress lines and the total time are measured by.
#ifndef ZELK_PLATFORM_TICKS_H
#define ZELK_PLATFORM_TICKS_H

#include <cstdint>

namespace zelk {

// Milliseconds since the process started, wrapping like a 32-bit counter.
uint32_t Ticks();

}  // namespace zelk

#endif
