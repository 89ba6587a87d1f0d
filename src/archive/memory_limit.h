// The options' memory limit: the memory that a run's blocks need, how many
// threads fit under the limit, and the refusal of a block size that does not
// fit on one thread. Checked before anything of the size is allocated.
#ifndef ZELK_ARCHIVE_MEMORY_LIMIT_H
#define ZELK_ARCHIVE_MEMORY_LIMIT_H

#include <cstdint>

#include <zelk.h>

#include "platform/failures.h"

namespace zelk {

// Packing on `workers` workers: each sorts in about 6 times the block size,
// and from two workers on the logs of waiting blocks take 12 times more.
inline uint64_t PackMemory(int workers, int32_t blockSize) {
  uint64_t block = static_cast<uint32_t>(blockSize);
  return 6 * block * static_cast<uint64_t>(workers) + (workers > 1 ? 12 * block : 0);
}

// Unpacking on `threads` threads: a block in work for each thread and one
// more being decoded, and a workspace of 4 times the block size for each
// thread that restores blocks (one when the calling thread does).
inline uint64_t UnpackMemory(int threads, int32_t blockSize) {
  uint64_t block = static_cast<uint32_t>(blockSize);
  uint64_t t = static_cast<uint64_t>(threads);
  return threads > 1 ? (t + 1) * block + 4 * block * (t - 1) : 5 * block;
}

// The most of `threads` (at least 1) whose need fits under limit (0: no
// limit); refuses when not even one thread's does.
template <typename Need>
int ThreadsWithin(uint64_t limit, int threads, Need need) {
  if (limit == 0) return threads;
  if (need(1) > limit) ThrowMemoryLimit();
  while (threads > 1 && need(threads) > limit) threads--;
  return threads;
}

}  // namespace zelk

#endif
