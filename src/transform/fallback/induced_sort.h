// Suffix sorting by induction (the SA-IS scheme): the steps that every level
// of the recursion shares, over any text x that reads as x[i].
//
// Suffix i of x[0..n) is S-type when it is smaller than suffix i + 1 and
// L-type otherwise; the end of the string is lower than every symbol, so
// suffix n - 1 is L-type. Position i >= 1 is an LMS position when i is S-type
// and i - 1 is L-type; its LMS substring runs from i to the next LMS position,
// both included (to the end of the string for the last one). In the suffix
// array the suffixes that begin with one symbol form that symbol's bucket, the
// L-type ones before the S-type ones.
//
// One level: sort the LMS substrings by inducing from the LMS positions in
// any order; name them by rank; sort the string of names recursively (it has
// at most n / 2 symbols); then induce the whole order from the LMS suffixes.
// The inducing scans put every L-type suffix i - 1 into the free front of its
// bucket when the left-to-right scan meets suffix i, and every S-type suffix
// into the free back of its bucket on the way back.
#ifndef ZELK_TRANSFORM_FALLBACK_INDUCED_SORT_H
#define ZELK_TRANSFORM_FALLBACK_INDUCED_SORT_H

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/stop_request.h"

namespace zelk {
namespace induced {

// Free int32 memory that the levels below the top may use for their tables.
struct Area {
  int32_t* data = nullptr;
  int32_t size = 0;
};

// The areas, and the run's stop request, which the scans look at every
// kStopStride entries.
struct Workspace {
  Area first;
  Area second;
  const std::atomic<int>* interrupted = nullptr;
};

// A level's bucket table. count holds the symbol counts; it is null when the
// workspace holds only one table of k entries, and the counts are then taken
// from the text whenever the bucket bounds are needed. With shared, the
// table lies in the workspace, which the levels below overwrite.
struct BucketTable {
  int32_t* count;
  int32_t* bucket;
  int32_t k;
  bool shared;
};

// Whether a bucket table for k symbols fits into the workspace; when it does
// not, a level sorts with the in-place scans of in_place_induce.h.
bool FitsBucketTable(const Workspace& ws, int32_t k);
BucketTable BucketTableIn(const Workspace& ws, int32_t k);

// Sorts the suffixes of s[0..n) (symbols below k) into sa[0..n), using sa's
// entries, s and ws only. With inPlace, s is in bucket-slot form (see
// in_place_induce.h); otherwise the bucket table for k must fit into ws.
void SortReducedString(const int32_t* s, int32_t n, int32_t k, bool inPlace, int32_t* sa,
                       const Workspace& ws);

// The scans read the text and, for large alphabets, the bucket table in a
// random order. An entry this far ahead of a scan has its symbol fetched into
// the cache, and at half the distance its bucket.
constexpr int32_t kPrefetchDistance = 32;
constexpr int32_t kLargeAlphabet = 4096;

// Prefetching is only a hint, so i may be any value an entry can hold.
inline void PrefetchSymbol(const int32_t* s, int32_t i) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(s) +
                                                   static_cast<std::uintptr_t>(i) * 4));
}

// Bit k of less and equal: x[top-k] < x[top-k+1], and x[top-k] = x[top-k+1],
// for k below count. A text type may bring a faster overload.
template <class Text>
void CompareWithNext(const Text& x, int32_t top, int count, uint64_t& less, uint64_t& equal) {
  less = 0;
  equal = 0;
  for (int k = 0; k < count; k++) {
    int32_t c = x[top - k];
    int32_t d = x[top - k + 1];
    less |= static_cast<uint64_t>(c < d) << k;
    equal |= static_cast<uint64_t>(c == d) << k;
  }
}

void CompareWithNext(const int32_t* s, int32_t top, int count, uint64_t& less, uint64_t& equal);

// Calls visit(p) for every LMS position p of x[0..n), from right to left.
//
// The types come 64 positions at a time, bit k of a word for position
// top - k. Position i is S-type when x[i] < x[i+1], or when x[i] = x[i+1] and
// i + 1 is S-type: the rule of a carry that x[i] < x[i+1] generates and
// x[i] = x[i+1] passes on, so one addition resolves a whole word. A word's
// LMS positions (S-type with an L-type left neighbour) are known once the
// word to its left is.
template <class Text, class Visit>
void ForEachLms(const Text& x, int32_t n, Visit visit) {
  auto visitBits = [&](uint64_t lms, int32_t top) {
    for (; lms; lms &= lms - 1) visit(top - __builtin_ctzll(lms));
  };
  uint64_t carry = 0;  // position n - 1 is L-type
  uint64_t previous = 0;
  int32_t previousTop = 0;
  for (int32_t top = n - 2;; top -= 64) {
    int count = top + 1 < 64 ? top + 1 : 64;
    uint64_t less;
    uint64_t equal;
    CompareWithNext(x, top, count, less, equal);
    // Below position 0 the bits read as S-type: position 0 is no LMS position.
    if (count < 64) less |= ~uint64_t{0} << count;
    uint64_t either = less | equal;
    uint64_t carries = (either + less + carry) ^ either ^ less;
    uint64_t types = less | (equal & carries);
    visitBits(previous & ~((previous >> 1) | (types << 63)), previousTop);
    previous = types;
    previousTop = top;
    carry = types >> 63;
    if (count < 64) break;
  }
  visitBits(previous & ~((previous >> 1) | (uint64_t{1} << 63)), previousTop);
}

// Calls visit(i, isS) for every position of x[0..n), from right to left.
template <class Text, class Visit>
void ForEachType(const Text& x, int32_t n, Visit visit) {
  int32_t next = x[n - 1];
  bool nextS = false;
  visit(n - 1, false);
  for (int32_t i = n - 2; i >= 0; i--) {
    int32_t c = x[i];
    bool s = c < next || (c == next && nextS);
    visit(i, s);
    next = c;
    nextS = s;
  }
}

// A text type may bring a faster overload.
template <class Text>
void CountSymbols(const Text& x, int32_t n, int32_t* count, int32_t k) {
  std::fill(count, count + k, 0);
  for (int32_t i = 0; i < n; i++) count[x[i]]++;
}

// bucket[c] = the first slot of symbol c's bucket, or with ends, one past
// its last slot.
template <class Text>
void FillBuckets(const Text& x, int32_t n, const BucketTable& table, bool ends) {
  const int32_t* count = table.count;
  if (!count) {
    CountSymbols(x, n, table.bucket, table.k);
    count = table.bucket;
  }
  int32_t sum = 0;
  for (int32_t c = 0; c < table.k; c++) {
    int32_t size = count[c];
    sum += size;
    table.bucket[c] = ends ? sum : sum - size;
  }
}

// The scans keep an entry's need for the right-to-left scan in its sign:
// ~i marks a suffix i whose left neighbour i - 1 is S-type and is still to be
// placed. Entries that the left-to-right scan has used are left as they are,
// or with clearUsed (when only the LMS order is wanted) set to 0: position 0
// is never an LMS position, so 0 also serves as "no entry". kBuckets adds
// the prefetch of bucket entries, a separate loop so that small alphabets do
// not pay for it.
template <bool kBuckets, class Text>
void InduceLTypesFrom(const Text& x, int32_t n, int32_t* bucket, int32_t* sa, bool clearUsed,
                      const std::atomic<int>* interrupted) {
  auto place = [&](int32_t q) {
    int32_t c = x[q];
    sa[bucket[c]++] = q > 0 && x[q - 1] < c ? ~q : q;
  };
  // The suffix that precedes the empty end of the string comes first.
  place(n - 1);
  for (int32_t i = 0; i < n;) {
    StopIfInterrupted(interrupted);
    for (int32_t end = std::min(n, i + kStopStride); i < end; i++) {
      if (i + kPrefetchDistance < n) {
        PrefetchSymbol(x, sa[i + kPrefetchDistance] - 1);
        int32_t ahead = sa[i + kPrefetchDistance / 2];
        if (kBuckets && ahead > 0) __builtin_prefetch(&bucket[x[ahead - 1]]);
      }
      int32_t j = sa[i];
      if (j > 0) {
        place(j - 1);
        if (clearUsed) sa[i] = 0;
      }
    }
  }
}

template <bool kBuckets, class Text>
void InduceSTypesFrom(const Text& x, int32_t n, int32_t* bucket, int32_t* sa, bool clearUsed,
                      const std::atomic<int>* interrupted) {
  for (int32_t i = n - 1; i >= 0;) {
    StopIfInterrupted(interrupted);
    for (int32_t end = std::max(-1, i - kStopStride); i > end; i--) {
      if (i >= kPrefetchDistance) {
        PrefetchSymbol(x, ~sa[i - kPrefetchDistance] - 1);
        int32_t ahead = sa[i - kPrefetchDistance / 2];
        if (kBuckets && ahead < 0) __builtin_prefetch(&bucket[x[~ahead - 1]]);
      }
      int32_t j = sa[i];
      if (j < 0) {
        j = ~j;
        int32_t q = j - 1;
        int32_t c = x[q];
        sa[--bucket[c]] = q > 0 && x[q - 1] <= c ? ~q : q;
        sa[i] = clearUsed ? 0 : j;
      }
    }
  }
}

template <class Text>
void InduceLTypes(const Text& x, int32_t n, const BucketTable& table, int32_t* sa, bool clearUsed,
                  const std::atomic<int>* interrupted) {
  FillBuckets(x, n, table, false);
  if (table.k >= kLargeAlphabet) {
    InduceLTypesFrom<true>(x, n, table.bucket, sa, clearUsed, interrupted);
  } else {
    InduceLTypesFrom<false>(x, n, table.bucket, sa, clearUsed, interrupted);
  }
}

template <class Text>
void InduceSTypes(const Text& x, int32_t n, const BucketTable& table, int32_t* sa, bool clearUsed,
                  const std::atomic<int>* interrupted) {
  FillBuckets(x, n, table, true);
  if (table.k >= kLargeAlphabet) {
    InduceSTypesFrom<true>(x, n, table.bucket, sa, clearUsed, interrupted);
  } else {
    InduceSTypesFrom<false>(x, n, table.bucket, sa, clearUsed, interrupted);
  }
}

// Leaves the LMS positions of x, ordered by their LMS substrings, in
// sa[0..m) and returns m.
template <class Text>
int32_t SortLmsSubstrings(const Text& x, int32_t n, const BucketTable& table, int32_t* sa,
                          const std::atomic<int>* interrupted) {
  FillBuckets(x, n, table, true);
  std::fill(sa, sa + n, 0);
  int32_t m = 0;
  ForEachLms(x, n, [&](int32_t p) {
    sa[--table.bucket[x[p]]] = p;
    m++;
  });
  if (m == 0) return 0;
  InduceLTypes(x, n, table, sa, true, interrupted);
  InduceSTypes(x, n, table, sa, true, interrupted);
  // What is left positive is the S-type suffixes placed from an L-type right
  // neighbour: the LMS positions, in the order of their substrings.
  int32_t j = 0;
  for (int32_t i = 0; i < n; i++) {
    int32_t v = sa[i];
    sa[j] = v;
    j += v > 0;
  }
  return j;
}

// From the sorted LMS suffixes in sa[0..m), the whole suffix array.
template <class Text>
void InduceFromLms(const Text& x, int32_t n, int32_t m, const BucketTable& table, int32_t* sa,
                   const std::atomic<int>* interrupted) {
  FillBuckets(x, n, table, true);
  std::fill(sa + m, sa + n, 0);
  // Each LMS suffix moves to the back of its bucket. At least i suffixes are
  // smaller than the i-th, so that slot is at or above i, and moving from the
  // right overwrites no position still to be moved.
  for (int32_t i = m - 1; i >= 0; i--) {
    int32_t p = sa[i];
    sa[i] = 0;
    sa[--table.bucket[x[p]]] = p;
  }
  InduceLTypes(x, n, table, sa, false, interrupted);
  InduceSTypes(x, n, table, sa, false, interrupted);
}

// Whether x[p..p+length) = x[q..q+length). A text type may bring a faster
// overload.
template <class Text>
bool SameSymbols(const Text& x, int32_t p, int32_t q, int32_t length) {
  for (int32_t d = 0; d < length; d++)
    if (x[p + d] != x[q + d]) return false;
  return true;
}

// Whether the LMS substrings at p and q, of the given lengths, are equal. The
// last one contains the end of the string and equals no other.
template <class Text>
bool SameLmsSubstring(const Text& x, int32_t n, int32_t p, int32_t q, int32_t length,
                      int32_t qLength) {
  if (length != qLength || p + length > n || q + length > n) return false;
  return SameSymbols(x, p, q, length);
}

// Rewrites the dense names (slot p / 2 of names for LMS position p) as the
// first rank of their run in the sorted LMS list sa[0..m), and stores the
// run's last rank in sa[first rank]: the bucket slots of the reduced string.
void NameByBucketHeads(int32_t* sa, int32_t m, int32_t* names);

// Replaces every S-type symbol of s[0..m) (named by bucket heads) by the
// last slot of its bucket, tails[head].
void MoveSTypesToTails(int32_t* s, int32_t m, const int32_t* tails);

// On entry sa[0..m) holds the m >= 1 LMS positions of x ordered by their LMS
// substrings; on return, ordered by their suffixes. Uses sa[m..n) and ws.
template <class Text>
void SortLmsSuffixes(const Text& x, int32_t n, int32_t m, int32_t* sa, const Workspace& ws) {
  // LMS positions are at least two apart, so p / 2 gives each its own slot.
  int32_t* names = sa + m;
  std::fill(names, sa + n, -1);
  int32_t right = n;
  ForEachLms(x, n, [&](int32_t p) {
    names[p >> 1] = right - p + 1;
    right = p;
  });
  int32_t k = 0;
  int32_t previous = 0;
  int32_t previousLength = 0;
  for (int32_t i = 0; i < m;) {
    StopIfInterrupted(ws.interrupted);
    for (int32_t end = std::min(m, i + kStopStride); i < end; i++) {
      if (i + kPrefetchDistance < m) {
        int32_t ahead = sa[i + kPrefetchDistance];
        __builtin_prefetch(&names[ahead >> 1]);
        PrefetchSymbol(x, ahead);
      }
      int32_t p = sa[i];
      int32_t length = names[p >> 1];
      if (i == 0 || !SameLmsSubstring(x, n, p, previous, length, previousLength)) k++;
      names[p >> 1] = k - 1;
      previous = p;
      previousLength = length;
    }
  }
  StopIfInterrupted(ws.interrupted);

  // The reduced string goes to sa[n-m..n); between it and sa[0..m) lies a
  // gap that the levels below may use.
  Workspace below = ws;
  Area gap{sa + m, n - 2 * m};
  if (gap.size > below.second.size) below.second = gap;
  bool inPlace = k < m && !FitsBucketTable(below, k);
  if (inPlace) NameByBucketHeads(sa, m, names);
  int32_t* s = sa + n - m;
  for (int32_t i = n - 1, j = n; i >= m; i--)
    if (sa[i] >= 0) sa[--j] = sa[i];
  if (inPlace) MoveSTypesToTails(s, m, sa);

  if (k == m) {
    for (int32_t i = 0; i < m; i++) sa[s[i]] = i;
  } else {
    SortReducedString(s, m, k, inPlace, sa, below);
  }
  StopIfInterrupted(ws.interrupted);
  int32_t j = m;
  ForEachLms(x, n, [&](int32_t p) { s[--j] = p; });
  for (int32_t i = 0; i < m; i++) sa[i] = s[sa[i]];
}

// Whether every suffix of x is L-type, which is so when x has no LMS
// position and suffix 0 is L-type. Each suffix is then larger than the next,
// and the suffix array lists the positions from n - 1 down.
template <class Text>
bool AllLTypes(const Text& x, int32_t n, int32_t m) {
  if (m > 0) return false;
  int32_t j = 1;
  while (j < n && x[j] == x[0]) j++;
  return j == n || x[0] > x[j];
}

inline void ListDescending(int32_t n, int32_t* sa) {
  for (int32_t i = 0; i < n; i++) sa[i] = n - 1 - i;
}

// One level with a bucket table, whose counts are filled in on entry.
template <class Text>
void SortLevel(const Text& x, int32_t n, const BucketTable& table, int32_t* sa,
               const Workspace& ws) {
  int32_t m = SortLmsSubstrings(x, n, table, sa, ws.interrupted);
  if (AllLTypes(x, n, m)) {
    ListDescending(n, sa);
    return;
  }
  if (m > 0) {
    SortLmsSuffixes(x, n, m, sa, ws);
    if (table.count && table.shared) CountSymbols(x, n, table.count, table.k);
  }
  StopIfInterrupted(ws.interrupted);
  InduceFromLms(x, n, m, table, sa, ws.interrupted);
}

}  // namespace induced
}  // namespace zelk

#endif
