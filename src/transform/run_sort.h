// The comparison sort for groups that agree over a long stretch of context,
// typically from repeated or periodic data.
//
// A key address is key base + position: the address of an entry's next
// unexamined key word. In a stretch where every byte equals the byte a
// fixed distance lower, two entries that distance apart compare the same
// way wherever their key addresses lie inside it; the run cache remembers
// such stretches with the outcome, so they are scanned only once.
#ifndef ZELK_TRANSFORM_RUN_SORT_H
#define ZELK_TRANSFORM_RUN_SORT_H

#include <cstdint>

#include "transform/sort_state.h"

namespace zelk {

// Forgets every record; the base record covers the block t[0..n).
inline void ResetRunCache(RunCache& runs, const uint8_t* t, int32_t n) {
  runs.count = 0;
  runs.shortestBound = 0;
  runs.records[0] = RunRecord{t - 5, n, 0};
}

// Pre: [first, last) holds directly sorted entries that agree on every
// context byte above keyBase. Post: the range is in final order.
void RunSort(SortState& ss, int32_t* first, int32_t* last, const uint8_t* keyBase);

// a and b: key addresses of two different entries at one key base, agreeing
// on every context byte above it. Returns 1 if a's entry sorts after b's,
// else 0.
int RunCompare(SortState& ss, const uint8_t* a, const uint8_t* b);

}  // namespace zelk

#endif
