// What the machine offers a run: the cores it may use and its memory.
#ifndef ZELK_PLATFORM_MACHINE_H
#define ZELK_PLATFORM_MACHINE_H

#include <cstdint>

namespace zelk {

// The number of cores this process may run on (its affinity mask), at least 1.
int UsableCores();

// The machine's physical memory in bytes; 0 when it cannot be told.
uint64_t PhysicalMemory();

}  // namespace zelk

#endif
