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

// The distances of a block worked out from its front on, a stretch at a
// time while the symbols further on are still to come, so that the record
// can be coded as far as its distances are final. A value's run end has
// its distance once the value occurs again or is known to occur no more:
// the block's count of each value says when.
struct DistanceTrail {
  DistanceChunk state;  // [0, end): the positions done; first is 0
  int32_t runStart;     // where the run of the last position done began
  int32_t present;      // the values that occur in the block
  // Occurrences of each value in the block not yet behind a run that has
  // ended; each value whose last occurrence has its distance.
  int32_t remaining[256];
  bool finished[256];
};

// Begins the trail of the block in dc, which StartBlock has begun, with
// each value's count of occurrences in the block.
void StartTrail(DistanceTrail& trail, const int32_t* counts);

// The distances of positions [trail.state.end, end), whose symbols are
// final, and the first positions of the values that first occur there;
// writes nothing of dc but these and the distance array below end.
void TrailTo(DistanceCoder& dc, DistanceTrail& trail, int32_t end);

// Gives the last occurrences that are known as such their distances, and
// returns how far from the front every distance is final.
int32_t FinalDistances(DistanceCoder& dc, DistanceTrail& trail);

// The trail at the block's end: every distance final, and dc left as the
// sink leaves it after the block's last symbol.
void EndTrail(DistanceCoder& dc, DistanceTrail& trail);

}  // namespace zelk

#endif
