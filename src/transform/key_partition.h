// Three-way partitioning of suffix-array entries by their key word at one
// key base, shared by the comparison sorts.
#ifndef ZELK_TRANSFORM_KEY_PARTITION_H
#define ZELK_TRANSFORM_KEY_PARTITION_H

#include <cstdint>

#include "transform/sort_state.h"

namespace zelk {
namespace key_partition {

// Moves the entries whose key word at b satisfies goesFirst to the front of
// [first, last) and returns the end of that front part. Every entry swaps
// with the first entry of the rest, which then grows by one or not: the
// outcomes of key comparisons follow no pattern that a branch predictor could
// learn, and without a branch on them the key reads further on need not wait.
template <typename Predicate>
int32_t* SplitOff(int32_t* first, int32_t* last, const uint8_t* b, Predicate goesFirst) {
  int32_t* front = first;
  for (int32_t* i = first; i < last; i++) {
    int32_t x = *i;
    bool moves = goesFirst(KeyWord(b + x));
    *i = *front;
    *front = x;
    front += moves;
  }
  return front;
}

}  // namespace key_partition

// Orders [first, last) into the entries whose key word at b is below pivot,
// equal to it and above it; returns the start of the equal part and sets
// *equalEnd to its end.
inline int32_t* PartitionByKey(int32_t* first, int32_t* last, const uint8_t* b, uint32_t pivot,
                               int32_t** equalEnd) {
  using key_partition::SplitOff;
  // Repetitive blocks often bring ranges that agree on the word: one
  // predictable pass finds that out.
  int32_t* i = first;
  while (i < last && KeyWord(b + *i) == pivot) i++;
  if (i == last) {
    *equalEnd = last;
    return first;
  }
  int32_t* equal = SplitOff(first, last, b, [pivot](uint32_t k) { return k < pivot; });
  *equalEnd = SplitOff(equal, last, b, [pivot](uint32_t k) { return k == pivot; });
  return equal;
}

}  // namespace zelk

#endif
