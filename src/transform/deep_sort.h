// Finishing groups of a bucket that agree over a long stretch of context.
//
// Once a group has been put in final order, each of its positions can serve
// as the anchor of its chunk (the 128 positions sharing position >> 7): a
// later group whose elements all lie a short distance d from positions of
// one sorted bucket takes its order from theirs (indiana) instead of being
// compared again. Groups that no anchor serves go to RunSort.
#ifndef ZELK_TRANSFORM_DEEP_SORT_H
#define ZELK_TRANSFORM_DEEP_SORT_H

#include <cstddef>
#include <cstdint>

#include "transform/sort_state.h"

namespace zelk {

// Fresh per-block state for a block of n; the block start is already set.
void BeginDeepSort(SortState& ss, int32_t n);
// Releases the anchor tables and indiana's slot record.
void EndDeepSort(SortState& ss);

// Pre: [first, last) holds directly sorted entries of the current bucket
// that agree on every context byte above keyBase. Post: the range is in
// final order and its positions are anchors.
void DeepSort(SortState& ss, int32_t* first, int32_t* last, const uint8_t* keyBase);

// Orders the group [first, last) (two or more entries) by the order of its
// partners v - d, which must be final entries of one bucket's directly
// sorted range, the one in the slot anchor among them.
void indiana(SortState& ss, int32_t* first, int32_t* last, int32_t d, int32_t* anchor);

// Partitions [first, last) by up to `words` key words from keyBase down
// against those of the element u + c: returns the start of the part equal
// to it in all of them and stores its end through middleEnd; elements found
// smaller go before that part, greater ones after it.
int32_t* AnchorPartition(SortState& ss, int32_t* first, int32_t* last, const uint8_t* keyBase,
                         int32_t c, int32_t u, int32_t words, int32_t** middleEnd);

// Heap memory of the deep sort; throws kNotEnoughMemory.
void* AllocateSortMemory(size_t bytes);

}  // namespace zelk

#endif
