// Sorting a range of suffix-array entries whose contexts agree above a key
// base, four context bytes at a time.
//
// A key base b lies at or below the block start t; the key word of entry e is
// KeyWord(b + e), the context bytes at distances t-b-3 (most significant)
// down to t-b. Pre: every entry of the range agrees with the others on all
// context bytes above b. Post: the range is in context order. Groups that
// still agree after 150 context bytes (or 38 words of one insertion-sort
// comparison) are finished by DeepSort.
#ifndef ZELK_TRANSFORM_BUCKET_SORT_H
#define ZELK_TRANSFORM_BUCKET_SORT_H

#include <cstdint>

#include "transform/sort_state.h"

namespace zelk {

void WordQuickSort(SortState& ss, int32_t* first, int32_t* last, const uint8_t* keyBase);

// For 2 to 10 entries. Entries that tie over all 38 words are handed, one
// tie group at a time, to DeepSort with the key base 150 bytes lower; until
// its turn, every entry of a later tie group but its last reads complemented.
void WordInsertionSort(SortState& ss, int32_t* first, int32_t* last, const uint8_t* keyBase);

// The one of x, y, z whose key word is the median. On ties: all three equal
// gives z; X = Y < Z gives y; X = Y > Z gives x; every other tie gives z.
int32_t MedianOfThree(int32_t x, int32_t y, int32_t z, const uint8_t* keyBase);

}  // namespace zelk

#endif
