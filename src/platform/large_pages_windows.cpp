#include <cstdlib>

#include "platform/working_memory.h"

namespace zelk {

// Windows hands out large pages only to a process holding the privilege to
// lock memory, which an archiver has no business asking for: ordinary
// memory, which costs speed only.
void* AllocateOnLargePages(size_t bytes) { return std::malloc(bytes); }

}  // namespace zelk
