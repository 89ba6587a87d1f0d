#include "transform/fallback_sort.h"

#include <cstddef>

#include "transform/induced_sort.h"

namespace zelk {
namespace {

// The block read leftwards from its last byte: x[i] = t[n-1-i]. The suffix of
// x at i is the context of position n - 1 - i, and the end of x is the block's
// start, which sorts lowest.
struct ReversedBlock {
  const uint8_t* last;
  int32_t operator[](int32_t i) const { return last[-i]; }
};

}  // namespace

void FallbackSort(const uint8_t* t, int32_t n, int32_t* sa, uint8_t* scratch,
                  int32_t scratchBytes) {
  // The levels below the first keep their tables in the scratch bytes, taken
  // as aligned int32 entries.
  induced::Workspace ws;
  std::size_t misalignment = reinterpret_cast<std::uintptr_t>(scratch) % alignof(int32_t);
  int32_t skip = misalignment ? static_cast<int32_t>(alignof(int32_t) - misalignment) : 0;
  if (scratchBytes > skip)
    ws.first = {reinterpret_cast<int32_t*>(scratch + skip),
                (scratchBytes - skip) / static_cast<int32_t>(sizeof(int32_t))};
  int32_t count[256];
  int32_t bucket[256];
  induced::SortLevel(ReversedBlock{t + n - 1}, n, {count, bucket, 256}, sa, ws);
  for (int32_t i = 0; i < n; i++) sa[i] = n - 1 - sa[i];
}

}  // namespace zelk
