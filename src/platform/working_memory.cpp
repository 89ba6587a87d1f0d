/*
 * Manages the two allocations a block needs, the byte buffer and the suffix array, with
 * symbolBuffer and blockStart pointing into the first. Both size helpers serve WorkingBytes and
 * InitMemory alike, so the reported and allocated sizes agree.
 */
#include "platform/working_memory.h"

#include <cstdlib>

#include "platform/failures.h"

namespace zelk {
namespace {

// The fixed tables that the block line's estimate counts besides the
// buffers: byteFill, bucketStart and bucketEnd, then the distance coder.
constexpr int64_t kTransformTables = 1024 + 2 * 262148;
constexpr int64_t kDistanceCoderRecord = 30256;

// For size 1000 this is 6005 bytes: blockStart lies at 5004, leaving 1001 for the block and its
// spare byte.
size_t BufferBytes(size_t size) { return 2 * size + kMargin + 1; }
size_t SuffixArrayBytes(size_t size) { return (size + 1) * sizeof(int32_t); }

}  // namespace

WorkingMemory::~WorkingMemory() { FreeMemory(*this); }

size_t WorkingBytes(int32_t blockSize) {
  if (blockSize <= 0) return 0;
  auto size = static_cast<size_t>(blockSize);
  return BufferBytes(size) + SuffixArrayBytes(size);
}

void InitMemory(WorkingMemory& wm, int32_t blockSize) {
  // Releases an earlier block size's memory, so a second call does not leak it.
  FreeMemory(wm);
  size_t size = static_cast<size_t>(blockSize);
  wm.buffer = static_cast<uint8_t*>(AllocateOnLargePages(BufferBytes(size)));
  wm.suffixArray = static_cast<int32_t*>(AllocateOnLargePages(SuffixArrayBytes(size)));
  if (!wm.buffer || !wm.suffixArray) {
    // One allocation may have succeeded; free accepts the null one.
    FreeMemory(wm);
    ThrowNotEnoughMemory();
  }
  wm.blockSize = blockSize;
  wm.symbolBuffer = wm.buffer;
  wm.blockStart = wm.buffer + size + kMargin;
  wm.estimate = static_cast<int32_t>(6 * int64_t{blockSize} + kMargin + 1 + kTransformTables +
                                     kDistanceCoderRecord);
}

void FreeMemory(WorkingMemory& wm) {
  std::free(wm.suffixArray);
  std::free(wm.buffer);
  // Cleared fields let the destructor or another call run again without a double free.
  wm.blockSize = 0;
  wm.buffer = nullptr;
  wm.symbolBuffer = nullptr;
  wm.blockStart = nullptr;
  wm.suffixArray = nullptr;
  wm.estimate = 0;
}

}  // namespace zelk
