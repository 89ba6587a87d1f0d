#include "transform/shared_scan.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "coder/distance_chunks.h"

namespace zelk {
namespace {

// A stretch is cut into items of this many slots, at most kMaxItems of them;
// shorter stretches, or any while no helper is with the crew, are scanned
// by the sorter alone, kAloneSlots at a time.
constexpr int32_t kItemSlots = 1 << 14;
constexpr int32_t kMaxItems = 16;
constexpr int32_t kAloneSlots = 1 << 12;
constexpr int32_t kScanAhead = 16;

struct FinalScan {
  const uint8_t* t;
  int32_t* sa;
  uint8_t* symbols;
  int32_t n;
  int32_t* byteFill;
  // The stretch in work: its first slot, its end and its item count.
  int32_t first;
  int32_t end;
  int32_t items;
  // The fill points as the stretch began: a slot's next position is stored
  // when the slot lies below its byte's.
  int32_t fillBefore[256];
  // Item k's stores per byte, then the fill points it stores at.
  int32_t fill[kMaxItems][256];
  // The slot naming the block's last position, when item k holds it.
  int32_t primary[kMaxItems];

  int32_t ItemFirst(int32_t k) const { return first + k * kItemSlots; }
  int32_t ItemEnd(int32_t k) const { return std::min(end, first + (k + 1) * kItemSlots); }
};

// Finds the symbols of item k's slots and counts its stores per byte.
void CountItem(void* context, int32_t k) {
  FinalScan& f = *static_cast<FinalScan*>(context);
  const uint8_t* t = f.t;
  const int32_t* sa = f.sa;
  int32_t* counts = f.fill[k];
  std::memset(counts, 0, sizeof f.fill[k]);
  f.primary[k] = -1;
  int32_t end = f.ItemEnd(k);
  for (int32_t slot = f.ItemFirst(k); slot < end; slot++) {
    if (slot + kScanAhead < end) __builtin_prefetch(t + sa[slot + kScanAhead] + 1);
    int32_t next = sa[slot] + 1;
    if (next == f.n) {
      f.primary[k] = slot;
      f.symbols[slot] = t[0];
      continue;
    }
    uint8_t h = t[next];
    f.symbols[slot] = h;
    counts[h] += slot < f.fillBefore[h];
  }
}

// Makes item k's stores at the fill points the counts gave it.
void StoreItem(void* context, int32_t k) {
  FinalScan& f = *static_cast<FinalScan*>(context);
  int32_t* sa = f.sa;
  int32_t* fill = f.fill[k];
  int32_t end = f.ItemEnd(k);
  for (int32_t slot = f.ItemFirst(k); slot < end; slot++) {
    int32_t next = sa[slot] + 1;
    uint8_t h = f.symbols[slot];
    if (next != f.n && slot < f.fillBefore[h]) sa[fill[h]++] = next;
  }
}

// The end of the stretch of filled slots from slot i of big bucket c: the
// slots of big bucket c from byteFill[c] up to byteFilled[c] wait for the
// scan, all others are filled.
int32_t FilledEnd(const SortState& ss, int32_t c, int32_t i) {
  while (c < 256 && ss.byteFill[c] == ss.byteFilled[c]) c++;
  return c < 256 ? std::max(i, ss.byteFill[c]) : ss.length;
}

// Blocks' distances are worked out in chunks of at least this many
// positions, at most kMaxChunks of them.
constexpr int32_t kChunkPositions = 1 << 18;
constexpr int32_t kMaxChunks = 16;

struct Distances {
  DistanceCoder* dc;
  std::vector<DistanceChunk> chunks;
};

void FindLast(void* context, int32_t k) {
  auto& d = *static_cast<Distances*>(context);
  LastInChunk(d.dc->symbolBuffer, d.chunks[k]);
}

void FindDistances(void* context, int32_t k) {
  auto& d = *static_cast<Distances*>(context);
  DistancesInChunk(*d.dc, d.chunks[k]);
}

}  // namespace

void SharedDistances(DistanceCoder& dc, SharedSort::Crew& crew, int32_t n) {
  Distances d;
  d.dc = &dc;
  auto count = std::clamp<int32_t>(n / kChunkPositions, 1, kMaxChunks);
  d.chunks.resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; k++) {
    d.chunks[k].first = static_cast<int32_t>(int64_t{n} * k / count);
    d.chunks[k].end = static_cast<int32_t>(int64_t{n} * (k + 1) / count);
  }
  crew.Run(FindLast, &d, count);
  ChunkStarts(d.chunks.data(), count);
  crew.Run(FindDistances, &d, count);
  StoreCarried(dc, d.chunks.data(), count);
}

int32_t SharedFinalScan(SortState& ss, SharedSort::Crew& crew, uint8_t* symbols) {
  const uint8_t* t = ss.block;
  int32_t* sa = ss.suffixArray;
  int32_t n = ss.length;
  const int32_t* r = ss.bucketStart;
  int32_t* byteFill = ss.byteFill;
  FinalScan f;
  f.t = t;
  f.sa = sa;
  f.symbols = symbols;
  f.n = n;
  f.byteFill = byteFill;
  int32_t primary = -1;
  int32_t c = 0;  // the big bucket of slot i
  for (int32_t i = 0; i < n;) {
    while (i >= r[(c + 1) << 8]) c++;
    int32_t end = FilledEnd(ss, c, i);
    if (crew.Helped() && end - i >= 2 * kItemSlots) {
      f.first = i;
      f.end = std::min(end, i + kMaxItems * kItemSlots);
      f.items = (f.end - i + kItemSlots - 1) / kItemSlots;
      std::memcpy(f.fillBefore, byteFill, sizeof f.fillBefore);
      crew.Run(CountItem, &f, f.items);
      for (int32_t h = 0; h < 256; h++) {
        int32_t point = byteFill[h];
        for (int32_t k = 0; k < f.items; k++) {
          int32_t stores = f.fill[k][h];
          f.fill[k][h] = point;
          point += stores;
        }
        byteFill[h] = point;
      }
      for (int32_t k = 0; k < f.items; k++)
        if (f.primary[k] >= 0) primary = f.primary[k];
      crew.Run(StoreItem, &f, f.items);
      i = f.end;
      continue;
    }
    // Alone: the scan of one thread, which needs no stretch of filled slots.
    int32_t stop = std::min(n, i + kAloneSlots);
    for (; i < stop; i++) {
      if (i + kScanAhead < n) __builtin_prefetch(t + sa[i + kScanAhead] + 1);
      int32_t next = sa[i] + 1;
      if (next == n) {
        primary = i;
        symbols[i] = t[0];
        continue;
      }
      uint8_t h = t[next];
      symbols[i] = h;
      if (i < byteFill[h]) sa[byteFill[h]++] = next;
    }
  }
  return primary;
}

}  // namespace zelk
