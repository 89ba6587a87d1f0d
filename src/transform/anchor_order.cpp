#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "platform/check.h"
#include "transform/deep_sort.h"
#include "transform/sort_state.h"

namespace zelk {
namespace {

// Room for the count - 1 slots that one call marks besides the anchor.
int32_t** MarkedSlots(DeepSortState& ds, int32_t count) {
  if (ds.markedCapacity < count) {
    int32_t capacity = std::max(count, 2 * ds.markedCapacity);
    std::free(ds.markedSlots);
    ds.markedSlots = nullptr;
    ds.markedCapacity = 0;
    ds.markedSlots = static_cast<int32_t**>(
        AllocateSortMemory(static_cast<size_t>(capacity) * sizeof(int32_t*)));
    ds.markedCapacity = capacity;
  }
  return ds.markedSlots;
}

// Whether the ascending [first, first + count), count >= 1, holds v. The
// halving does not branch on the comparisons, which follow no pattern a
// predictor could learn: most examined slots are searched.
bool Holds(const int32_t* first, ptrdiff_t count, int32_t v) {
  const int32_t* base = first;
  for (ptrdiff_t rest = count; rest > 1; rest -= rest / 2)
    base += (base[rest / 2] <= v) * (rest / 2);
  return *base == v;
}

}  // namespace

// The partners are scattered over one bucket's sorted range around the
// anchor slot; their slot order is the group's order. The scan goes outwards
// from the anchor, turning at every miss, and examines each slot once.
void indiana(SortState& ss, int32_t* first, int32_t* last, int32_t d, int32_t* anchor) {
  int32_t count = static_cast<int32_t>(last - first);
  std::sort(first, last);
  int32_t bucket = PairValue(ss.block, first[0] - d);
  int32_t* lo = ss.suffixArray + ss.bucketStart[bucket];
  int32_t* hi = ss.suffixArray + ss.bucketEnd[bucket] - 1;

  // A slot is taken when it holds a partner of a group element: it is then
  // marked (complemented), so a negative slot is never a partner. Slots that
  // read negative without this call marking them belong to tie groups of
  // WordInsertionSort still waiting for their turn; they are left alone.
  auto take = [&](int32_t* s) {
    int32_t v = *s;
    if (v < 0 || !Holds(first, count, v + d)) return false;
    *s = ~v;
    return true;
  };
  // Marked slots below the anchor fill `marked` from the front, in
  // descending slot order; those above it from the back, ascending.
  int32_t** marked = MarkedSlots(ss.deep, count - 1);
  int32_t below = 0;
  int32_t top = count - 1;
  *anchor = ~*anchor;
  int32_t* x = anchor;
  int32_t* z = anchor;
  while (below < top) {
    while (below < top && x > lo) {
      if (!take(--x)) break;
      marked[below++] = x;
    }
    while (below < top && z < hi) {
      if (!take(++z)) break;
      marked[--top] = z;
    }
    if (below < top) ZELK_CHECK(x > lo || z < hi);
  }
  Spend(ss, (z - x) + count);

  int32_t* out = first;
  auto restore = [&](int32_t* s) {
    *s = ~*s;
    *out++ = *s + d;
  };
  for (int32_t i = below; i-- > 0;) restore(marked[i]);
  restore(anchor);
  for (int32_t i = count - 1; i-- > below;) restore(marked[i]);
}

}  // namespace zelk
