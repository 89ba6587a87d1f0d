// The worst-case sort of the forward transform: linear time whatever the
// block's repetitions, in the memory that the block already has.
#ifndef ZELK_TRANSFORM_FALLBACK_FALLBACK_SORT_H
#define ZELK_TRANSFORM_FALLBACK_FALLBACK_SORT_H

#include <atomic>
#include <cstdint>

namespace zelk {

// Fills sa[0..n) with the positions 0..n-1 in ascending order of their
// contexts (t[e], t[e-1], ..., t[0], compared as unsigned bytes; a context
// that is a prefix of another comes first). n is 1 to 2^28; sa has n + 1
// entries, and sa[n] is left undefined. scratch holds scratchBytes >= n bytes
// that may be overwritten. t is only read. Nothing is allocated; the stack
// use is bounded. Throws Failure ("\nInterrupted") soon after interrupted,
// when not null, is set; sa and scratch are then garbage.
void FallbackSort(const uint8_t* t, int32_t n, int32_t* sa, uint8_t* scratch,
                  int32_t scratchBytes, const std::atomic<int>* interrupted = nullptr);

}  // namespace zelk

#endif
