#include "platform/machine.h"

#include <unistd.h>

#ifndef ZELK_PORTABLE_POSIX
#include <sched.h>
#endif

namespace zelk {

// The affinity mask where the system has one (Linux); elsewhere the cores
// online.
int UsableCores() {
#ifndef ZELK_PORTABLE_POSIX
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

uint64_t PhysicalMemory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

}  // namespace zelk
