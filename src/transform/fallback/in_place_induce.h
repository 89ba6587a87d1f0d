// Inducing scans for a reduced string whose bucket table does not fit into
// the free memory: the bucket bounds come from the string itself, the fill
// counters live inside the suffix array.
//
// The string is in bucket-slot form: every L-type symbol is the first slot of
// its bucket and every S-type symbol the last slot. Renaming symbols this way
// keeps the order of all suffixes (a bucket's slots lie between those of the
// smaller and the larger symbols, and within a bucket the L-type suffixes
// precede the S-type ones), so the string's suffix array is unchanged.
#ifndef ZELK_TRANSFORM_FALLBACK_IN_PLACE_INDUCE_H
#define ZELK_TRANSFORM_FALLBACK_IN_PLACE_INDUCE_H

#include <cstdint>

namespace zelk {
namespace induced {

// Leaves the LMS positions of s[0..n), ordered by their LMS substrings, in
// sa[0..m) and returns m.
int32_t SortLmsSubstringsInPlace(const int32_t* s, int32_t n, int32_t* sa);

// From the sorted LMS suffixes in sa[0..m), the whole suffix array.
void InduceFromLmsInPlace(const int32_t* s, int32_t n, int32_t m, int32_t* sa);

}  // namespace induced
}  // namespace zelk

#endif
