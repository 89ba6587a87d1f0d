#include "transform/bucket_map.h"

#include <cstring>

namespace zelk {

namespace {

// Calls visit(x) for the second bytes x of the buckets of row c that get
// bounds, from 255 down: the buckets in use, and c 0 and c c, which the
// scans read whether used or not. The row's four words of bucketInUse are
// walked by their set bits, so that a row costs what it uses rather than
// 256 steps.
template <typename Visit>
void ForBoundedBucketsDown(const SortState& ss, int32_t c, Visit visit) {
  for (int32_t w = 3; w >= 0; w--) {
    uint64_t bits = ss.bucketInUse[c << 2 | w];
    if (w == 0) bits |= 1;
    if (w == c >> 6) bits |= uint64_t{1} << (c & 63);
    while (bits != 0) {
      int32_t bit = 63 - __builtin_clzll(bits);
      visit(w << 6 | bit);
      bits &= ~(uint64_t{1} << bit);
    }
  }
}

}  // namespace

bool MarkRowsInUse(SortState& ss, const uint8_t* t, int32_t n) {
  bool sparse = n < kBucketMapLength;
  std::memset(ss.rowInUse, sparse ? 0 : 1, sizeof ss.rowInUse);
  if (sparse)
    for (int32_t e = 0; e < n; e++) ss.rowInUse[t[e]] = 1;
  return sparse;
}

void MapBucketsInUse(SortState& ss, const uint8_t* t, int32_t n) {
  std::memset(ss.bucketInUse, 0, sizeof ss.bucketInUse);
  for (int32_t e = 1; e < n; e++) {
    int32_t g = PairValue(t, e);
    ss.bucketInUse[g >> 6] |= uint64_t{1} << (g & 63);
  }
  ForBucketsInUse(ss, 0, kBuckets, [&ss](int32_t g) {
    ss.bucketStart[g] = 0;
    ss.bucketEnd[g] = 0;
  });
}

void StepToMappedBuckets(SortState& ss, const uint8_t* t, int32_t n, int32_t* sa) {
  ss.bucketStart[kBuckets] = n;
  ss.rowStart[256] = n;
  int32_t s = n;
  for (int32_t c = 255; c >= 0; c--) {
    int32_t* start = ss.bucketStart + (c << 8);
    int32_t* end = ss.bucketEnd + (c << 8);
    if (!ss.rowInUse[c]) {
      ss.byteFill[c] = s;
      ss.rowStart[c] = s;
      continue;
    }
    ForBoundedBucketsDown(ss, c, [&](int32_t x) {
      if (BucketInUse(ss, c << 8 | x)) s -= start[x] + end[x];
      start[x] = s;
      end[x] = s;
    });
    ss.byteFill[c] = s;
    if (c == t[0]) {
      sa[--s] = 0;
      ss.bucketStart[c << 8]--;
    }
    ss.rowStart[c] = s;
  }
}

void SetMappedEnds(SortState& ss) {
  for (int32_t c = 0; c < 256; c++) {
    if (!ss.rowInUse[c]) continue;
    int32_t next = ss.rowStart[c + 1];
    ForBoundedBucketsDown(ss, c, [&](int32_t x) {
      int32_t g = c << 8 | x;
      ss.bucketEnd[g] = next;
      next = ss.bucketStart[g];
    });
  }
}

}  // namespace zelk
