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

void StartTrail(DistanceTrail& trail, const int32_t* counts) {
  DistanceChunk& state = trail.state;
  state.first = 0;
  state.end = 0;
  std::fill(state.lastPositions, state.lastPositions + 256, -1);
  state.listLength = 0;
  state.carriedCount = 0;
  trail.runStart = 0;
  trail.present = 0;
  for (int v = 0; v < 256; v++) {
    trail.remaining[v] = counts[v];
    trail.finished[v] = false;
    trail.present += counts[v] > 0;
  }
}

// DistancesInChunk going on from where the trail stands: the distances of
// runs that ended in earlier stretches are stored at once, and each run's
// length is taken off its value's remaining count as it ends.
void TrailTo(DistanceCoder& dc, DistanceTrail& trail, int32_t end) {
  DistanceChunk& state = trail.state;
  const uint8_t* symbols = dc.symbolBuffer;
  int32_t* distance = dc.distance;
  int32_t* lastPositions = state.lastPositions;
  int32_t* remaining = trail.remaining;
  uint8_t* list = state.recencyList;
  int32_t listLength = state.listLength;
  int32_t p = state.end;
  int32_t previous = p > 0 ? symbols[p - 1] : -1;
  int32_t runStart = trail.runStart;
  for (; p < end; p++) {
    uint8_t a = symbols[p];
    distance[p] = -1;
    if (a == previous) continue;
    if (previous >= 0) {
      lastPositions[previous] = p - 1;
      remaining[previous] -= p - runStart;
    }
    runStart = p;
    int32_t last = lastPositions[a];
    if (last < 0) {
      dc.symbolModels[a].firstPosition = p;
      std::memmove(list + 1, list, static_cast<size_t>(listLength));
      list[0] = a;
      listLength++;
    } else {
      int32_t j = distance_coding::MoveToFront(list, listLength, a);
      distance[last] = p - last - 1 - j;
    }
    previous = a;
  }
  state.listLength = listLength;
  state.end = end;
  trail.runStart = runStart;
}

int32_t FinalDistances(DistanceCoder& dc, DistanceTrail& trail) {
  DistanceChunk& state = trail.state;
  if (state.end == 0) return 0;
  // Entry 0 of the list is the value whose run is still open. From the
  // list's end, the values seen longest ago: one that occurs no more has
  // the list index it will have at the block's end, as every value after
  // it occurs no more either and those still to come go in front.
  int32_t final = state.end - 1;
  int32_t unseen = trail.present - state.listLength;
  for (int32_t j = state.listLength - 1; j >= 1; j--) {
    uint8_t v = state.recencyList[j];
    int32_t last = state.lastPositions[v];
    if (trail.remaining[v] > 0) {
      final = std::min(final, last);
      break;
    }
    if (trail.finished[v]) continue;
    trail.finished[v] = true;
    dc.distance[last] = dc.blockLength - last - (j + 1 + unseen);
  }
  return final;
}

void EndTrail(DistanceCoder& dc, DistanceTrail& trail) {
  const DistanceChunk& state = trail.state;
  int32_t n = state.end;
  std::memcpy(dc.lastPositions, state.lastPositions, sizeof dc.lastPositions);
  std::memcpy(dc.recencyList, state.recencyList, sizeof dc.recencyList);
  dc.listLength = state.listLength;
  dc.position = n - 1;
  dc.previousSymbol = dc.symbolBuffer[n - 1];
  dc.lastPositions[dc.previousSymbol] = n - 1;
  SetLastDistances(dc);
}

}  // namespace zelk
