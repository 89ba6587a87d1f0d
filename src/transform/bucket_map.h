// The buckets of a short block. A block shorter than kBucketMapLength
// holds few of the 65,536 pair buckets: it marks the rows (first bytes) and
// the buckets it uses, and its bucket steps visit only those, so that its
// fixed costs grow with its length and it touches no page of the tables
// that it does not use. Every step here is out of line, so that the scans
// inlined into TransformBlock stay as they are for the longer blocks.
#ifndef ZELK_TRANSFORM_BUCKET_MAP_H
#define ZELK_TRANSFORM_BUCKET_MAP_H

#include <cstdint>

#include "transform/sort_state.h"

namespace zelk {

inline bool BucketInUse(const SortState& ss, int32_t g) {
  return ss.bucketInUse[g >> 6] >> (g & 63) & 1;
}

// Calls visit(g) for every bucket g in [from, to) that a short block uses,
// in ascending order.
template <typename Visit>
void ForBucketsInUse(const SortState& ss, int32_t from, int32_t to, Visit visit) {
  for (int32_t w = from >> 6; w < (to + 63) >> 6; w++) {
    for (uint64_t bits = ss.bucketInUse[w]; bits != 0; bits &= bits - 1) {
      int32_t g = w << 6 | __builtin_ctzll(bits);
      if (g >= from && g < to) visit(g);
    }
  }
}

// Sets ss.rowInUse: for a short block the bytes it holds, the first bytes
// of its positions' pairs, otherwise every byte. Returns whether the block
// is short.
bool MarkRowsInUse(SortState& ss, const uint8_t* t, int32_t n);

// For a short block: marks the buckets of its pairs in ss.bucketInUse and
// zeroes their counts.
void MapBucketsInUse(SortState& ss, const uint8_t* t, int32_t n);

// Steps from a short block's pair counts to its bucket boundaries: in a
// row in use the buckets in use, its first and bucket c c get bounds; a row
// not in use gets none. Position 0 goes into the slot in front of bucket
// 256 t[0].
void StepToMappedBuckets(SortState& ss, const uint8_t* t, int32_t n, int32_t* sa);

// The ends of a short block's buckets that have bounds, each where the next
// of them starts.
void SetMappedEnds(SortState& ss);

}  // namespace zelk

#endif
