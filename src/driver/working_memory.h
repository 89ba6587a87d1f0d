// The run's working memory: allocated once for the block size, reused for
// every block of every file.
#ifndef ZELK_DRIVER_WORKING_MEMORY_H
#define ZELK_DRIVER_WORKING_MEMORY_H

#include <cstdint>
#include <cstdio>

namespace zelk {

// Bytes below the block start that read as zero for the sorts' context reads.
constexpr int32_t kMargin = 4004;

enum Direction : uint8_t { kPack = 1, kUnpack = 2 };

// One allocation holds, from the bottom: the symbol buffer (blockSize bytes),
// the margin, the block and one spare byte. The symbol buffer lies directly
// below the margin so that, zeroed before a block's sort, it extends the zero
// area below the block start to blockSize + kMargin bytes: the deep
// comparisons of repetitive blocks reach up to about n + 300 bytes down.
struct WorkingMemory {
  int32_t blockSize = 0;
  uint8_t* buffer = nullptr;
  uint8_t* symbolBuffer = nullptr;  // blockSize bytes
  uint8_t* blockStart = nullptr;    // symbolBuffer + blockSize + kMargin
  int32_t* suffixArray = nullptr;   // blockSize + 1 entries
  int32_t estimate = 0;             // bytes, as the block line reports it
};

extern WorkingMemory workingMemory;

// Allocates everything for blockSize (1 to kMaxBlockSize), binds the range
// coder to the archive and zero-fills the margin. Throws Failure
// ("\nNot enough memory") when an allocation fails.
void InitMemory(Direction direction, std::FILE* archive, int32_t blockSize);

// Releases what InitMemory allocated; a no-op when nothing is allocated.
void FreeMemory();

// Releases the working memory when a run ends, by failure too.
struct MemoryRelease {
  ~MemoryRelease() { FreeMemory(); }
};

}  // namespace zelk

#endif
