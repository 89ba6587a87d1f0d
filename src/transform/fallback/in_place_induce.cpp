#include "transform/fallback/in_place_induce.h"

#include <algorithm>
#include <climits>

#include "transform/fallback/induced_sort.h"

namespace zelk {
namespace induced {
namespace {

// A suffix entry is its position (below 2^28) with two flags: kNeedsLeft when
// its left neighbour is S-type and still to be placed by the right-to-left
// scan, kLms when the suffix is at an LMS position. Negative values are
// bookkeeping: kEmpty, a free slot; kCountBase + N, a bucket part that expects
// N entries, in the part's first slot until the first entry arrives; and
// -2 - x, a number x (see Insert).
constexpr int32_t kNeedsLeft = 1 << 28;
constexpr int32_t kLms = 1 << 29;
constexpr int32_t kPosition = kNeedsLeft - 1;
constexpr int32_t kEmpty = -1;
constexpr int32_t kCountBase = INT32_MIN;
constexpr int32_t kCountLimit = INT32_MIN / 2;  // counts lie below, numbers above

int32_t Number(int32_t x) { return -2 - x; }
int32_t NumberValue(int32_t v) { return -2 - v; }

void AddCount(int32_t* sa, int32_t slot) {
  sa[slot] = sa[slot] == kEmpty ? kCountBase + 1 : sa[slot] + 1;
}

// Places the second-to-last entry of a part whose k earlier entries wait two
// slots further in than their own: they move home, the entry follows them,
// and only the part's last slot stays free. scan follows its entry.
__attribute__((noinline)) void CompletePart(int32_t* sa, int32_t first, int32_t step, int32_t entry,
                                            int32_t k, int32_t& scan) {
  for (int32_t r = 0; r < k; r++) sa[first + r * step] = sa[first + (r + 2) * step];
  sa[first + k * step] = entry;
  sa[first + (k + 1) * step] = kEmpty;
  int32_t offset = (scan - first) * step;
  if (offset >= 2 && offset <= k + 1) scan -= 2 * step;
}

// Puts entry into the bucket part that starts at slot first and grows by step
// (+1: the L-type front of a bucket, -1: the S-type back), whose size was
// counted into its first slot. A part of three or more slots keeps the number
// of entries so far in its first slot and its size in the second, and its
// entries wait two slots further in than their own; the second-to-last entry
// moves them home, after which the one free slot is the part's last. scan is
// the slot that the calling scan is reading: it follows its entry when the
// entries move, so that no entry is read twice or skipped.
inline void Insert(int32_t* sa, int32_t first, int32_t step, int32_t entry, int32_t& scan) {
  int32_t v = sa[first];
  if (v >= 0) {
    int32_t q = first + step;
    while (sa[q] != kEmpty) q += step;
    sa[q] = entry;
    return;
  }
  if (v < kCountLimit) {
    int32_t size = v - kCountBase;
    if (size <= 2) {
      sa[first] = entry;
    } else {
      sa[first] = Number(1);
      sa[first + step] = Number(size);
      sa[first + 2 * step] = entry;
    }
    return;
  }
  int32_t k = NumberValue(v);
  if (k < NumberValue(sa[first + step]) - 2) {
    sa[first + (k + 2) * step] = entry;
    sa[first] = Number(k + 1);
    return;
  }
  CompletePart(sa, first, step, entry, k, scan);
}

int32_t EntryL(const int32_t* s, int32_t q) {
  return q > 0 && s[q - 1] < s[q] ? q | kNeedsLeft : q;
}

int32_t EntryS(const int32_t* s, int32_t q) {
  if (q == 0) return 0;
  return s[q - 1] <= s[q] ? q | kNeedsLeft : q | kLms;
}

// Expects the LMS seeds (flagged kLms) in the S-type parts and every other
// slot empty; leaves the S-type parts empty again.
void InduceLTypesInPlace(const int32_t* s, int32_t n, int32_t* sa) {
  ForEachType(s, n, [&](int32_t i, bool isS) {
    if (!isS) AddCount(sa, s[i]);
  });
  int32_t noScan = -1;
  Insert(sa, s[n - 1], 1, EntryL(s, n - 1), noScan);
  for (int32_t i = 0; i < n; i++) {
    // As in the bucket scans, with a part's first slot for the bucket entry.
    if (i + kPrefetchDistance < n) {
      PrefetchSymbol(s, (sa[i + kPrefetchDistance] & kPosition) - 1);
      int32_t ahead = sa[i + kPrefetchDistance / 2];
      int32_t j = ahead & kPosition;
      if (ahead > 0 && j > 0) __builtin_prefetch(&sa[s[j - 1]]);
    }
    int32_t v = sa[i];
    if (v < 0) continue;
    int32_t j = v & kPosition;
    if (v & kLms) sa[i] = kEmpty;
    if (j > 0 && s[j - 1] >= s[j]) Insert(sa, s[j - 1], 1, EntryL(s, j - 1), i);
  }
}

// With strip, the entries are left as bare positions.
void InduceSTypesInPlace(const int32_t* s, int32_t n, int32_t* sa, bool strip) {
  ForEachType(s, n, [&](int32_t i, bool isS) {
    if (isS) AddCount(sa, s[i]);
  });
  for (int32_t i = n - 1; i >= 0; i--) {
    if (i >= kPrefetchDistance) {
      PrefetchSymbol(s, (sa[i - kPrefetchDistance] & kPosition) - 1);
      int32_t ahead = sa[i - kPrefetchDistance / 2];
      if (ahead > 0 && (ahead & kNeedsLeft)) __builtin_prefetch(&sa[s[(ahead & kPosition) - 1]]);
    }
    int32_t v = sa[i];
    if (v < 0) continue;
    if (strip) sa[i] = v & kPosition;
    if (v & kNeedsLeft) {
      int32_t q = (v & kPosition) - 1;
      Insert(sa, s[q], -1, EntryS(s, q), i);
    }
  }
}

}  // namespace

int32_t SortLmsSubstringsInPlace(const int32_t* s, int32_t n, int32_t* sa) {
  std::fill(sa, sa + n, kEmpty);
  int32_t m = 0;
  ForEachLms(s, n, [&](int32_t p) {
    AddCount(sa, s[p]);
    m++;
  });
  if (m == 0) return 0;
  int32_t noScan = -1;
  ForEachLms(s, n, [&](int32_t p) { Insert(sa, s[p], -1, p | kLms, noScan); });
  InduceLTypesInPlace(s, n, sa);
  InduceSTypesInPlace(s, n, sa, false);
  int32_t j = 0;
  for (int32_t i = 0; i < n; i++)
    if (sa[i] >= 0 && (sa[i] & kLms)) sa[j++] = sa[i] & kPosition;
  return j;
}

void InduceFromLmsInPlace(const int32_t* s, int32_t n, int32_t m, int32_t* sa) {
  std::fill(sa + m, sa + n, kEmpty);
  // The sorted LMS positions come in runs of one symbol; each run moves to
  // the back of its bucket, at or above its own slots.
  for (int32_t i = m - 1; i >= 0;) {
    int32_t tail = s[sa[i]];
    for (int32_t slot = tail; i >= 0 && s[sa[i]] == tail; i--) {
      int32_t p = sa[i];
      sa[i] = kEmpty;
      sa[slot--] = p | kLms;
    }
  }
  InduceLTypesInPlace(s, n, sa);
  InduceSTypesInPlace(s, n, sa, true);
}

}  // namespace induced
}  // namespace zelk
