// The per-position distances of a block's symbols worked out in chunks, side
// by side, with the same result as the symbol sink's one pass.
//
// At any position the recency list holds the values seen so far, the most
// recent first, and each value's last position is its last occurrence: both
// follow from the last occurrences before the position alone. So each chunk
// first finds its own last occurrences (LastInChunk); in chunk order these
// give every chunk the state it starts from (ChunkStarts); then each chunk
// works out its distances (DistancesInChunk). A distance that ends a run in
// an earlier chunk is kept aside and stored once every chunk is done
// (StoreCarried), so chunks never write into each other's positions.
#ifndef ZELK_CODER_DISTANCE_CHUNKS_H
#define ZELK_CODER_DISTANCE_CHUNKS_H

#include <cstdint>

#include "coder/distance_coder.h"

namespace zelk {

struct DistanceChunk {
  int32_t first;  // the chunk's positions [first, end)
  int32_t end;
  // The last occurrence of every value in the chunk (-1: none); from
  // ChunkStarts on, before the chunk; after DistancesInChunk, the last
  // occurrences at its end but for its last run's value.
  int32_t lastPositions[256];
  uint8_t recencyList[256];  // from ChunkStarts on, as the sink's list
  int32_t listLength;
  // Distances for positions below the chunk: carried[i] goes to position
  // carriedAt[i].
  int32_t carriedCount;
  int32_t carriedAt[256];
  int32_t carried[256];
};

// Finds the chunk's own last occurrences in symbols.
void LastInChunk(const uint8_t* symbols, DistanceChunk& chunk);

// Given every chunk's own last occurrences, in order, sets each chunk's
// starting state.
void ChunkStarts(DistanceChunk* chunks, int32_t count);

// The distances of the chunk's positions into dc's distance array, and the
// first positions of the values that first occur in it; dc's other fields
// are not touched, so chunks run side by side on one coder.
void DistancesInChunk(DistanceCoder& dc, DistanceChunk& chunk);

// Stores the carried distances and leaves dc as the sink leaves it after
// the block's last symbol. The chunks must cover the block, in order, from
// its first position to its last.
void StoreCarried(DistanceCoder& dc, const DistanceChunk* chunks, int32_t count);

}  // namespace zelk

#endif
