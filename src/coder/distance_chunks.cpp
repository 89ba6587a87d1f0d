#include "coder/distance_chunks.h"

#include <algorithm>
#include <cstring>

namespace zelk {
namespace {

// The values seen, those with a last position, the most recent first.
int32_t RecencyOf(const int32_t* lastPositions, uint8_t* list) {
  int32_t length = 0;
  for (int v = 0; v < 256; v++)
    if (lastPositions[v] >= 0) list[length++] = static_cast<uint8_t>(v);
  std::sort(list, list + length,
            [lastPositions](uint8_t a, uint8_t b) { return lastPositions[a] > lastPositions[b]; });
  return length;
}

}  // namespace

void LastInChunk(const uint8_t* symbols, DistanceChunk& chunk) {
  int32_t* last = chunk.lastPositions;
  std::fill(last, last + 256, -1);
  for (int32_t p = chunk.first; p < chunk.end; p++) last[symbols[p]] = p;
}

void ChunkStarts(DistanceChunk* chunks, int32_t count) {
  int32_t seen[256];
  std::fill(seen, seen + 256, -1);
  for (int32_t k = 0; k < count; k++) {
    DistanceChunk& chunk = chunks[k];
    int32_t own[256];
    std::memcpy(own, chunk.lastPositions, sizeof own);
    std::memcpy(chunk.lastPositions, seen, sizeof seen);
    chunk.listLength = RecencyOf(seen, chunk.recencyList);
    for (int v = 0; v < 256; v++) seen[v] = std::max(seen[v], own[v]);
  }
}

// The symbol sink's steps (distance_coder.h), with the chunk's state.
void DistancesInChunk(DistanceCoder& dc, DistanceChunk& chunk) {
  const uint8_t* symbols = dc.symbolBuffer;
  int32_t* distance = dc.distance;
  int32_t* lastPositions = chunk.lastPositions;
  uint8_t* list = chunk.recencyList;
  int32_t listLength = chunk.listLength;
  int32_t previous = chunk.first > 0 ? symbols[chunk.first - 1] : -1;
  chunk.carriedCount = 0;
  for (int32_t p = chunk.first; p < chunk.end; p++) {
    uint8_t a = symbols[p];
    distance[p] = -1;
    if (a == previous) continue;
    if (previous >= 0) lastPositions[previous] = p - 1;
    int32_t last = lastPositions[a];
    if (last < 0) {
      dc.symbolModels[a].firstPosition = p;
      std::memmove(list + 1, list, static_cast<size_t>(listLength));
      list[0] = a;
      listLength++;
    } else {
      int32_t j = distance_coding::MoveToFront(list, listLength, a);
      int32_t d = p - last - 1 - j;
      if (last >= chunk.first) {
        distance[last] = d;
      } else {
        chunk.carriedAt[chunk.carriedCount] = last;
        chunk.carried[chunk.carriedCount++] = d;
      }
    }
    previous = a;
  }
  chunk.listLength = listLength;
}

void StoreCarried(DistanceCoder& dc, const DistanceChunk* chunks, int32_t count) {
  for (int32_t k = 0; k < count; k++) {
    const DistanceChunk& chunk = chunks[k];
    for (int32_t i = 0; i < chunk.carriedCount; i++) dc.distance[chunk.carriedAt[i]] = chunk.carried[i];
  }
  // The last chunk ends with the block's state, but for the last position
  // of the run it ends in, which the sink sets as it goes.
  const DistanceChunk& last = chunks[count - 1];
  int32_t n = last.end;
  std::memcpy(dc.lastPositions, last.lastPositions, sizeof dc.lastPositions);
  std::memcpy(dc.recencyList, last.recencyList, sizeof dc.recencyList);
  dc.listLength = last.listLength;
  dc.position = n - 1;
  dc.previousSymbol = dc.symbolBuffer[n - 1];
  dc.lastPositions[dc.previousSymbol] = n - 1;
}

}  // namespace zelk
