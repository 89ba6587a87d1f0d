#include <cstdlib>

#include "platform/working_memory.h"

#if !defined(ZELK_PORTABLE_POSIX)
#include <sys/mman.h>
#endif

namespace zelk {

// The suffix array is read at random, by the sorts and by the inverse
// transform's walk (one access per restored byte), and so is the block, by
// the sorts' key reads and the scans' reads of each slot's next byte; on
// 2 MiB pages those accesses stay within the TLB. Only whole large pages get
// the advice, so the bytes past the last of them cost a small page, not a
// large one. The advice may be refused, which costs speed only. Systems
// without transparent huge pages get ordinary memory.
void* AllocateOnLargePages(size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr size_t kLargePage = 2 << 20;
  if (bytes >= kLargePage) {
    void* p = std::aligned_alloc(kLargePage, (bytes + kLargePage - 1) & ~(kLargePage - 1));
    if (p) madvise(p, bytes & ~(kLargePage - 1), MADV_HUGEPAGE);
    return p;
  }
#endif
  return std::malloc(bytes);
}

}  // namespace zelk
