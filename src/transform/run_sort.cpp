#include "transform/run_sort.h"

#include <algorithm>
#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "transform/bucket_sort.h"
#include "transform/key_partition.h"
#include "transform/sort_state.h"

namespace zelk {
namespace {

constexpr ptrdiff_t kInsertionSortLimit = 10;
// A lookup reads every record in use; it is charged like that many words.
constexpr int64_t kLookupCost = kRunRecords / 4;

// Of the records in use with distance d whose stretch starts below high,
// the one with the highest end, the earliest on a tie; else the base record.
RunRecord* FindRecord(RunCache& rc, int32_t d, const uint8_t* high) {
  RunRecord* found = &rc.records[0];
  auto consider = [&](int32_t i) {
    RunRecord* rec = &rc.records[i];
    if (rec->length != 0 && rec->end - rec->length < high && rec->end > found->end) found = rec;
  };
  int32_t i = 1;
#ifdef __SSE2__
  // Most records hold other distances: four are ruled out at a time.
  __m128i wanted = _mm_set1_epi32(d);
  for (; i <= rc.count; i += 4) {
    __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rc.distances + i));
    auto same = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, wanted))));
    // Entries past the count are not in use.
    if (rc.count - i < 3) same &= (1u << (rc.count - i + 1)) - 1;
    for (; same; same &= same - 1) consider(i + __builtin_ctz(same));
  }
#endif
  for (; i <= rc.count; i++)
    if (rc.distances[i] == d) consider(i);
  return found;
}

void RunInsertionSort(SortState& ss, int32_t* first, int32_t* last, const uint8_t* keyBase) {
  for (int32_t* i = first + 1; i < last; i++) {
    int32_t a = *i;
    int32_t* r = i;
    for (; r > first && RunCompare(ss, keyBase + r[-1], keyBase + a) == 1; r--) *r = r[-1];
    *r = a;
  }
}

}  // namespace

void RunSort(SortState& ss, int32_t* first, int32_t* last, const uint8_t* keyBase) {
  NestingLevel level(ss);
  // Raised while the loop works on a part set apart from its siblings.
  SplitDepth split(ss, 0);
  const uint8_t* t = ss.block;
  const uint8_t* b = keyBase;
  for (;;) {
    ptrdiff_t count = last - first;
    if (count <= kInsertionSortLimit) {
      RunInsertionSort(ss, first, last, b);
      return;
    }
    Spend(ss, 2 * count);
    uint64_t pivot = TwoKeyWords(b + MedianOfThree(first[0], first[count >> 1], last[-1], b));
    int32_t* gt;
    int32_t* lt = PartitionByKey(first, last, b, pivot, &gt);
    // The loop goes on with the largest of the three parts and the calls
    // take the others, each at most half the range: however long the
    // stretch the entries share, the calls nest about log2 n deep. The
    // equal part, which holds the pivot entry, goes on two words lower.
    int32_t* bounds[4] = {first, lt, gt, last};
    int largest = 1;
    for (int i = 0; i < 3; i += 2)
      if (bounds[i + 1] - bounds[i] > std::max(bounds[largest + 1] - bounds[largest],
                                               kInsertionSortLimit))
        largest = i;
    // The three parts differ in the two words at b.
    auto depth = static_cast<int32_t>(t - b) + 4;
    {
      SplitDepth outer(ss, depth);
      for (int i = 0; i < 3; i += 2)
        if (i != largest && bounds[i + 1] - bounds[i] >= 2)
          WordQuickSort(ss, bounds[i], bounds[i + 1], b);
    }
    if (largest != 1 && gt - lt >= 2) RunSort(ss, lt, gt, b - 8);
    first = bounds[largest];
    last = bounds[largest + 1];
    if (largest == 1)
      b -= 8;
    else if (depth > ss.splitDepth)
      ss.splitDepth = depth;
  }
}

int RunCompare(SortState& ss, const uint8_t* a, const uint8_t* b) {
  RunCache& rc = ss.runs;
  bool aLarger = a > b;
  const uint8_t* high = aLarger ? a : b;
  int32_t d = static_cast<int32_t>(aLarger ? a - b : b - a);

  RunRecord* found = FindRecord(rc, d, high);

  // Words are compared down to the found record's end.
  ptrdiff_t r = high - found->end;
  ptrdiff_t words = r >= 0 ? EqualWordsDown(a, b, r / 4 + 1) : 0;
  a -= 4 * words;
  b -= 4 * words;
  r -= 4 * words;
  Spend(ss, kLookupCost + words);

  if (r <= 0 && found != &rc.records[0]) {
    // Equal from high down into the record's stretch: the stretch extends
    // up to high.
    if (high > found->end) {
      found->length += static_cast<int32_t>(high - found->end);
      found->end = high;
    }
    return aLarger ? found->flag : 1 - found->flag;
  }

  // Scanning past the base record's end with all words equal would take two
  // equal contexts; the order is total, so this only completes the rule.
  int result = r < 0 ? 1 : KeyWord(a) > KeyWord(b);
  int32_t length = static_cast<int32_t>(high - (aLarger ? a : b) - 4);
  RunRecord* slot;
  if (rc.count < kRunRecords) {
    slot = &rc.records[++rc.count];
    slot->length = 0;
  } else {
    if (length <= rc.shortestBound) return result;
    // All in use: the first shortest record gives way, if it is shorter
    // than the block.
    slot = &rc.records[0];
    for (int32_t i = 1; i <= rc.count; i++)
      if (rc.records[i].length < slot->length) slot = &rc.records[i];
    rc.shortestBound = slot->length;
  }
  if (length > slot->length) {
    *slot = RunRecord{high, length, static_cast<uint8_t>(result == aLarger)};
    rc.distances[slot - rc.records] = d;
  }
  return result;
}

}  // namespace zelk
