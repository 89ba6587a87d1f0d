// Three-way partitioning of suffix-array entries by their key at one key
// base: one key word, or two for the run sort. Shared by the comparison
// sorts.
#ifndef ZELK_TRANSFORM_KEY_PARTITION_H
#define ZELK_TRANSFORM_KEY_PARTITION_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "transform/sort_state.h"

namespace zelk {
namespace key_partition {

// The key of the width of Key at p.
inline uint32_t KeyAt(const uint8_t* p, uint32_t) { return KeyWord(p); }
inline uint64_t KeyAt(const uint8_t* p, uint64_t) { return TwoKeyWords(p); }

// Entries this many slots ahead have their key asked for: in large blocks
// nearly every key read misses the caches.
constexpr ptrdiff_t kKeyAhead = 16;
// Ranges up to this size find their keys in the cache: the pass before
// read them, or the words just above them, on the same lines.
constexpr ptrdiff_t kCachedRange = 256;

// Moves the entries whose key at b satisfies goesFirst to the front of
// [first, last) and returns the end of that front part. Every entry swaps
// with the first entry of the rest, which then grows by one or not: the
// outcomes of key comparisons follow no pattern that a branch predictor could
// learn, and without a branch on them the key reads further on need not wait.
template <typename Key, typename Predicate>
int32_t* SplitOff(int32_t* first, int32_t* last, const uint8_t* b, Predicate goesFirst) {
  // An index rather than a pointer: adding the outcome is then one
  // add-with-carry after the comparison.
  size_t front = 0;
  auto step = [&](int32_t* i) {
    int32_t x = *i;
    bool moves = goesFirst(KeyAt(b + x, Key{}));
    *i = first[front];
    first[front] = x;
    front += moves;
  };
  int32_t* i = first;
  // Four entries per round quarter the loop's own instructions.
  if (last - first > kCachedRange) {
    for (int32_t* ahead = last - (kKeyAhead + 3); i < ahead; i += 4) {
      for (int k = 0; k < 4; k++) __builtin_prefetch(b + i[kKeyAhead + k]);
      for (int k = 0; k < 4; k++) step(i + k);
    }
  }
  for (; last - i >= 4; i += 4)
    for (int k = 0; k < 4; k++) step(i + k);
  for (; i < last; i++) step(i);
  return first + front;
}

}  // namespace key_partition

// The part of a three-way split that is expected to hold the most entries.
enum class LargestPart { kBelow, kEqual, kAbove };

// Orders [first, last) into the entries whose key at b (as wide as pivot)
// is below pivot, equal to it and above it, in two passes; returns the start
// of the equal part and sets *equalEnd to its end. The first pass sets the
// expected largest part apart, so that the second reads the keys of the
// other two only.
template <typename Key>
int32_t* SplitThreeWays(int32_t* first, int32_t* last, const uint8_t* b, Key pivot,
                        int32_t** equalEnd, LargestPart largest = LargestPart::kBelow) {
  using key_partition::SplitOff;
  auto below = [pivot](Key k) { return k < pivot; };
  auto notAbove = [pivot](Key k) { return k <= pivot; };
  switch (largest) {
    case LargestPart::kBelow: {
      int32_t* start = SplitOff<Key>(first, last, b, below);
      // No entry left is below the pivot.
      *equalEnd = SplitOff<Key>(start, last, b, notAbove);
      return start;
    }
    case LargestPart::kAbove:
      *equalEnd = SplitOff<Key>(first, last, b, notAbove);
      return SplitOff<Key>(first, *equalEnd, b, below);
    case LargestPart::kEqual:
      break;
  }
  // [first, rest) equal, [rest, end) below: the smaller of the two changes
  // places with the far end of the other.
  int32_t* rest = SplitOff<Key>(first, last, b, [pivot](Key k) { return k == pivot; });
  int32_t* end = SplitOff<Key>(rest, last, b, below);
  ptrdiff_t exchanged = std::min(rest - first, end - rest);
  std::swap_ranges(first, first + exchanged, end - exchanged);
  *equalEnd = end;
  return first + (end - rest);
}

// SplitThreeWays, after one predictable pass that finds out whether the
// range agrees on the key, as ranges of repetitive blocks often do.
template <typename Key>
int32_t* PartitionByKey(int32_t* first, int32_t* last, const uint8_t* b, Key pivot,
                        int32_t** equalEnd) {
  using key_partition::KeyAt;
  int32_t* i = first;
  while (i < last && KeyAt(b + *i, Key{}) == pivot) i++;
  if (i == last) {
    *equalEnd = last;
    return first;
  }
  return SplitThreeWays(first, last, b, pivot, equalEnd);
}

// How many key words from b down (0 to 4) every entry of [first, last)
// shares with the entry m; stops at the first entry that shares none. Long
// shared contexts then cost one pass per four words.
inline int32_t SharedKeyWords(const int32_t* first, const int32_t* last, const uint8_t* b, int32_t m) {
  uint64_t high = TwoKeyWords(b + m);
  uint64_t low = TwoKeyWords(b + m - 8);
  int32_t shared = 4;
  for (const int32_t* i = first; i < last; i++) {
    uint64_t x = TwoKeyWords(b + *i) ^ high;
    uint64_t y = TwoKeyWords(b + *i - 8) ^ low;
    // The word at b is the high half of x.
    int32_t words = x ? __builtin_clzll(x) >> 5 : 2 + (y ? __builtin_clzll(y) >> 5 : 2);
    if (words < shared) {
      shared = words;
      if (shared == 0) break;
    }
  }
  return shared;
}

}  // namespace zelk

#endif
