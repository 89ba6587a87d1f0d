// A request to stop a run: the caller's interrupted flag, which a signal
// handler or another thread sets. Besides the checks between entries and
// blocks, the long loops of the sort, the coder and the inverse transform
// look at it every few milliseconds, so that a run ends soon after it is set
// whatever the block size. Lock-free and read with relaxed loads: nothing
// else is published through it.
#ifndef ZELK_PLATFORM_STOP_REQUEST_H
#define ZELK_PLATFORM_STOP_REQUEST_H

#include <atomic>
#include <cstdint>

#include "platform/failures.h"

namespace zelk {

// Positions a loop over a block goes through between two looks at the flag:
// a few milliseconds of the slowest loop, a cost too small to measure.
constexpr int32_t kStopStride = 1 << 20;

inline bool StopRequested(const std::atomic<int>* interrupted) {
  return interrupted && interrupted->load(std::memory_order_relaxed) != 0;
}

inline void StopIfInterrupted(const std::atomic<int>* interrupted) {
  if (StopRequested(interrupted)) ThrowInterrupted();
}

}  // namespace zelk

#endif
