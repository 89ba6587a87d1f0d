#include "platform/working_memory.h"

#include <cstdlib>

#include "platform/failures.h"

namespace zelk {
namespace {

// The fixed tables that the block line's estimate counts besides the
// buffers: byteFill, bucketStart and bucketEnd, then the distance coder.
constexpr int64_t kTransformTables = 1024 + 2 * 262148;
constexpr int64_t kDistanceCoderRecord = 30256;

}  // namespace

WorkingMemory::~WorkingMemory() { FreeMemory(*this); }

void InitMemory(WorkingMemory& wm, int32_t blockSize) {
  FreeMemory(wm);
  size_t size = static_cast<size_t>(blockSize);
  wm.buffer = static_cast<uint8_t*>(AllocateOnLargePages(2 * size + kMargin + 1));
  wm.suffixArray = static_cast<int32_t*>(AllocateOnLargePages((size + 1) * sizeof(int32_t)));
  if (!wm.buffer || !wm.suffixArray) {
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
  wm.blockSize = 0;
  wm.buffer = nullptr;
  wm.symbolBuffer = nullptr;
  wm.blockStart = nullptr;
  wm.suffixArray = nullptr;
  wm.estimate = 0;
}

}  // namespace zelk
