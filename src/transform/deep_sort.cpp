#include "transform/deep_sort.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/failures.h"
#include "platform/working_memory.h"
#include "transform/key_partition.h"
#include "transform/run_sort.h"
#include "transform/sort_state.h"

namespace zelk {
namespace {

struct Candidate {
  int32_t distance;
  int32_t* slot;
};

void AllocateAnchors(DeepSortState& ds) {
  size_t count = static_cast<size_t>(ds.anchorCount);
  ds.anchorOffset = static_cast<uint8_t*>(AllocateSortMemory(count));
  try {
    ds.anchorSlot = static_cast<int32_t**>(AllocateSortMemory(count * sizeof(int32_t*)));
  } catch (...) {
    std::free(ds.anchorOffset);
    ds.anchorOffset = nullptr;
    throw;
  }
  std::fill_n(ds.anchorOffset, count, uint8_t{0});
  std::fill_n(ds.anchorSlot, count, nullptr);
  ds.anchorsAllocated = true;
}

// Whether every element v has v + m inside the block and the same m bytes
// t[v+1 .. v+m] as the first element. The partners v + m then order like
// their elements.
bool SameBytesAbove(const SortState& ss, const int32_t* first, const int32_t* last, int32_t m) {
  const uint8_t* t = ss.block;
  int32_t n = ss.length;
  int32_t f = first[0];
  if (f + m >= n) return false;
  for (const int32_t* s = first + 1; s < last; s++) {
    int32_t e = *s;
    if (e + m >= n) return false;
    for (int32_t j = m; j >= 1; j--)
      if (t[f + j] != t[e + j]) return false;
  }
  return true;
}

// Every position of the sorted range becomes its chunk's anchor if it is
// the lowest of the chunk sorted so far.
void RecordAnchors(DeepSortState& ds, int32_t* first, int32_t* last) {
  for (int32_t* s = first; s < last; s++) {
    int32_t v = *s;
    int32_t k = v >> kChunkShift;
    auto offset = static_cast<uint8_t>(v & ((1 << kChunkShift) - 1));
    if (!ds.anchorSlot[k] || ds.anchorOffset[k] > offset) {
      ds.anchorSlot[k] = s;
      ds.anchorOffset[k] = offset;
    }
  }
}

}  // namespace

void* AllocateSortMemory(size_t bytes) {
  void* p = std::malloc(bytes);
  if (!p) ThrowNotEnoughMemory();
  return p;
}

void BeginDeepSort(SortState& ss, int32_t n) {
  DeepSortState& ds = ss.deep;
  ds.anchorsAllocated = false;
  ds.anchorCount = (n + (1 << kChunkShift) - 1) >> kChunkShift;
  ResetRunCache(ss.runs, ss.block, n);
}

void EndDeepSort(SortState& ss) {
  DeepSortState& ds = ss.deep;
  if (ds.anchorsAllocated) {
    ds.anchorsAllocated = false;
    std::free(ds.anchorOffset);
    std::free(ds.anchorSlot);
    ds.anchorOffset = nullptr;
    ds.anchorSlot = nullptr;
  }
  std::free(ds.markedSlots);
  ds.markedSlots = nullptr;
  ds.markedCapacity = 0;
}

void DeepSort(SortState& ss, int32_t* first, int32_t* last, const uint8_t* keyBase) {
  if (last - first < 2) return;
  NestingLevel level(ss);
  DeepSortState& ds = ss.deep;
  if (!ds.anchorsAllocated) AllocateAnchors(ds);
  Spend(ss, last - first);

  // The nearest anchor of each kind; on equal distances the first element
  // in array order wins.
  const uint8_t* t = ss.block;
  Candidate after{INT32_MAX, nullptr};
  Candidate before{INT32_MIN, nullptr};
  Candidate same{INT32_MAX, nullptr};
  for (int32_t* s = first; s < last; s++) {
    int32_t v = *s;
    int32_t k = v >> kChunkShift;
    int32_t* slot = ds.anchorSlot[k];
    if (!slot) continue;
    // The anchor lies in an earlier bucket's range, far from everything
    // read lately; indiana starts from it.
    __builtin_prefetch(slot, 1);
    int32_t u = (k << kChunkShift) + ds.anchorOffset[k];
    int32_t d = v - u;
    if (PairValue(t, u) == ss.currentBucket) {
      if (d > 0 && d < same.distance) same = {d, slot};
    } else if (d > 0) {
      if (d < after.distance) after = {d, slot};
    } else if (d > before.distance) {
      before = {d, slot};
    }
  }

  if (after.slot && after.distance < kAnchorReach) {
    // The elements share the d bytes above their partners, so they order
    // like the partners, which lie in an earlier, finished bucket.
    indiana(ss, first, last, after.distance, after.slot);
  } else if (before.slot && before.distance > -kAnchorReach) {
    if (SameBytesAbove(ss, first, last, -before.distance))
      indiana(ss, first, last, before.distance, before.slot);
    else
      RunSort(ss, first, last, keyBase);
  } else if (same.slot && same.distance < kAnchorReach) {
    // The partners v - c of the middle part must be final. An entry that is
    // not final differs from every final one within the split depth, so a
    // partner that agrees with the anchor that far is final. The middle
    // elements agree with the anchor's element u + c over `words` further
    // words, their partners with the anchor down to depth - 4 + 4 words - c:
    // ceil(c/4) words reach the split depth unless the group is a part split
    // off below its key base.
    int32_t c = same.distance;
    int32_t depth = static_cast<int32_t>(t - keyBase);
    int32_t words = std::max((c + 3) / 4, (ss.splitDepth - depth + 4 + c + 3) / 4);
    int32_t* end;
    int32_t* begin = AnchorPartition(ss, first, last, keyBase, c, *same.slot, words, &end);
    if (end - begin >= 2) indiana(ss, begin, end, c, same.slot);
    SplitDepth split(ss, depth + 4 * (words - 1));
    if (begin - first >= 2) RunSort(ss, first, begin, keyBase);
    if (last - end >= 2) RunSort(ss, end, last, keyBase);
  } else {
    RunSort(ss, first, last, keyBase);
  }
  RecordAnchors(ds, first, last);
}

int32_t* AnchorPartition(SortState& ss, int32_t* first, int32_t* last, const uint8_t* keyBase,
                         int32_t c, int32_t u, int32_t words, int32_t** middleEnd) {
  const uint8_t* s = keyBase + u + c;
  const uint8_t* k = keyBase;
  int32_t* lt = first;
  int32_t* gt = last;
  // The element u + c always stays in the middle; alone there, it would
  // only be compared with itself.
  for (int32_t w = 0; w < words && gt - lt >= 2; w++, s -= 4, k -= 4) {
    uint32_t pivot = KeyWord(s);
    Spend(ss, gt - lt);
    lt = PartitionByKey(lt, gt, k, pivot, &gt);
  }
  *middleEnd = gt;
  return lt;
}

}  // namespace zelk
