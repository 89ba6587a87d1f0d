/*
 * Counts the usable cores and reads the physical memory size through the Windows API.
 */
#include "platform/machine.h"

#include <windows.h>

namespace zelk {

// The process's affinity mask (the cores of its processor group).
int UsableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    // Each round clears the lowest set bit, so the mask 1011 takes three rounds and counts 3.
    for (; process != 0; process &= process - 1) count++;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

uint64_t PhysicalMemory() {
  MEMORYSTATUSEX status;
  // The call fails unless the structure's length is set beforehand.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace zelk
