// The working memory of one block in work: allocated once for the block
// size and reused for every block that passes through it. Packing on several
// threads gives each worker its own.
#ifndef ZELK_PLATFORM_WORKING_MEMORY_H
#define ZELK_PLATFORM_WORKING_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zelk {

// Memory for arrays read at random, on 2 MiB pages where the system offers
// them; null when it cannot be had. Nothing is written, so pages are touched
// only as they are used. Released with std::free.
void* AllocateOnLargePages(size_t bytes);

struct FreeMemoryBlock {
  void operator()(void* p) const { std::free(p); }
};

template <typename T>
using LargePageArray = std::unique_ptr<T[], FreeMemoryBlock>;

template <typename T>
LargePageArray<T> AllocateLargePageArray(size_t count) {
  return LargePageArray<T>(static_cast<T*>(AllocateOnLargePages(count * sizeof(T))));
}

// Bytes below the block start that read as zero for the sorts' context reads.
constexpr int32_t kMargin = 4004;

// One allocation holds, from the bottom: the symbol buffer (blockSize bytes),
// the margin, the block and one spare byte. The symbol buffer lies directly
// below the margin so that, zeroed with it before a block's sort, it extends
// the zero area below the block start to blockSize + kMargin bytes: the deep
// comparisons of repetitive blocks reach up to about n + 300 bytes down.
// Nothing is written at allocation: memory that a worker never uses, on
// 2 MiB pages, stays untouched.
struct WorkingMemory {
  int32_t blockSize = 0;
  uint8_t* buffer = nullptr;
  uint8_t* symbolBuffer = nullptr;  // blockSize bytes
  uint8_t* blockStart = nullptr;    // symbolBuffer + blockSize + kMargin
  int32_t* suffixArray = nullptr;   // blockSize + 1 entries
  int32_t estimate = 0;             // bytes, as the block line reports it

  WorkingMemory() = default;
  WorkingMemory(const WorkingMemory&) = delete;
  WorkingMemory& operator=(const WorkingMemory&) = delete;
  ~WorkingMemory();
};

// Allocates everything for blockSize (1 to kMaxBlockSize) and zero-fills the
// margin. Throws kNotEnoughMemory when an allocation fails.
void InitMemory(WorkingMemory& wm, int32_t blockSize);

// The bytes that InitMemory allocates for blockSize; 0 for 0.
size_t WorkingBytes(int32_t blockSize);

// Releases what InitMemory allocated; a no-op when nothing is allocated.
void FreeMemory(WorkingMemory& wm);

}  // namespace zelk

#endif
