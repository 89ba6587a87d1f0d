// Three-way partitioning of suffix-array entries by their key at one key
// base: one key word, or two for the run sort. Shared by the comparison
// sorts.
#ifndef ZELK_TRANSFORM_KEY_PARTITION_H
#define ZELK_TRANSFORM_KEY_PARTITION_H

#include <cstdint>

#include "transform/sort_state.h"

namespace zelk {
namespace key_partition {

// The key of the width of Key at p.
inline uint32_t KeyAt(const uint8_t* p, uint32_t) { return KeyWord(p); }
inline uint64_t KeyAt(const uint8_t* p, uint64_t) { return TwoKeyWords(p); }

// Moves the entries whose key at b satisfies goesFirst to the front of
// [first, last) and returns the end of that front part. Every entry swaps
// with the first entry of the rest, which then grows by one or not: the
// outcomes of key comparisons follow no pattern that a branch predictor could
// learn, and without a branch on them the key reads further on need not wait.
template <typename Key, typename Predicate>
int32_t* SplitOff(int32_t* first, int32_t* last, const uint8_t* b, Predicate goesFirst) {
  int32_t* front = first;
  for (int32_t* i = first; i < last; i++) {
    int32_t x = *i;
    bool moves = goesFirst(KeyAt(b + x, Key{}));
    *i = *front;
    *front = x;
    front += moves;
  }
  return front;
}

}  // namespace key_partition

// Orders [first, last) into the entries whose key at b (as wide as pivot)
// is below pivot, equal to it and above it; returns the start of the equal
// part and sets *equalEnd to its end.
template <typename Key>
int32_t* PartitionByKey(int32_t* first, int32_t* last, const uint8_t* b, Key pivot,
                        int32_t** equalEnd) {
  using key_partition::KeyAt;
  using key_partition::SplitOff;
  // Repetitive blocks often bring ranges that agree on the key: one
  // predictable pass finds that out.
  int32_t* i = first;
  while (i < last && KeyAt(b + *i, Key{}) == pivot) i++;
  if (i == last) {
    *equalEnd = last;
    return first;
  }
  int32_t* equal = SplitOff<Key>(first, last, b, [pivot](Key k) { return k < pivot; });
  *equalEnd = SplitOff<Key>(equal, last, b, [pivot](Key k) { return k == pivot; });
  return equal;
}

}  // namespace zelk

#endif
