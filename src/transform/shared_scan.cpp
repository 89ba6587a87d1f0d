#include "transform/shared_scan.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "coder/block_record.h"
#include "coder/distance_chunks.h"
#include "platform/stop_request.h"

namespace zelk {
namespace {

// A stretch is cut into items of this many slots, at most kMaxItems of them;
// shorter stretches, or any while no helper is with the crew, are scanned
// by the sorter alone, kAloneSlots at a time.
constexpr int32_t kItemSlots = 1 << 14;
constexpr int32_t kMaxItems = 16;
constexpr int32_t kAloneSlots = 1 << 12;
constexpr int32_t kScanAhead = 32;
constexpr uint8_t kSpareByte = 255;

struct FinalScan {
  const uint8_t* t;
  int32_t* sa;
  uint8_t* symbols;
  int32_t n;
  int32_t* byteFill;
  const int32_t* bucketStart;
  const int32_t* byteFilled;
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

// The slots of big bucket c from byteFilled[c] up were scanned from right
// to left, which kept each one's next byte, its symbol, in symbols; the
// scan from left to right reads the block only for the slots below.
// Calls below(slot) for each slot of [from, end) that needs the read and
// kept(slot) for the others, in slot order; c is the big bucket of from.
template <typename Below, typename Kept>
void ForSlots(const int32_t* bucketStart, const int32_t* byteFilled, int32_t c, int32_t from,
              int32_t end, Below below, Kept kept) {
  for (int32_t slot = from; slot < end; c++) {
    int32_t bucketEnd = std::min(end, bucketStart[(c + 1) << 8]);
    int32_t filled = std::clamp(byteFilled[c], slot, bucketEnd);
    for (; slot < filled; slot++) below(slot);
    for (; slot < bucketEnd; slot++) kept(slot);
  }
}

// The big bucket of slot.
int32_t BigBucketOf(const int32_t* bucketStart, int32_t slot) {
  int32_t c = 0;
  while (slot >= bucketStart[(c + 1) << 8]) c++;
  return c;
}

// Finds the symbols of item k's slots and counts its stores per byte.
void CountItem(void* context, int32_t k) {
  FinalScan& f = *static_cast<FinalScan*>(context);
  const uint8_t* t = f.t;
  const int32_t* sa = f.sa;
  int32_t* counts = f.fill[k];
  std::memset(counts, 0, sizeof f.fill[k]);
  f.primary[k] = -1;
  int32_t first = f.ItemFirst(k);
  int32_t end = f.ItemEnd(k);
  auto count = [&](int32_t slot, uint8_t h) {
    if (sa[slot] + 1 == f.n) {
      f.primary[k] = slot;
      f.symbols[slot] = t[0];
      return;
    }
    f.symbols[slot] = h;
    counts[h] += slot < f.fillBefore[h];
  };
  ForSlots(
      f.bucketStart, f.byteFilled, BigBucketOf(f.bucketStart, first), first, end,
      [&](int32_t slot) {
        if (slot + kScanAhead < end) __builtin_prefetch(t + sa[slot + kScanAhead] + 1);
        count(slot, t[sa[slot] + 1]);
      },
      [&](int32_t slot) { count(slot, f.symbols[slot]); });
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

// The right-to-left scan of a big bucket's filled slots, from the top: the
// item k is the k-th stretch of kItemSlots below first.
struct DescendingScan {
  const uint8_t* t;
  int32_t* sa;
  uint8_t* bytes;  // each slot's next byte, kept from counting to storing
  int32_t c;       // the big bucket
  int32_t first;   // one above the stretch's top slot
  int32_t low;     // its lowest slot
  int32_t fill[kMaxItems][256];

  int32_t ItemTop(int32_t k) const { return first - k * kItemSlots; }
  int32_t ItemLow(int32_t k) const { return std::max(low, first - (k + 1) * kItemSlots); }
};

void CountDescending(void* context, int32_t k) {
  DescendingScan& d = *static_cast<DescendingScan*>(context);
  const uint8_t* t = d.t;
  const int32_t* sa = d.sa;
  int32_t* counts = d.fill[k];
  std::memset(counts, 0, sizeof d.fill[k]);
  int32_t low = d.ItemLow(k);
  for (int32_t slot = d.ItemTop(k) - 1; slot >= low; slot--) {
    if (slot - kScanAhead >= low) __builtin_prefetch(t + sa[slot - kScanAhead] + 1);
    uint8_t a = t[sa[slot] + 1];
    d.bytes[slot] = a;
    counts[a] += a <= d.c;
  }
}

void StoreDescending(void* context, int32_t k) {
  DescendingScan& d = *static_cast<DescendingScan*>(context);
  int32_t* sa = d.sa;
  int32_t* fill = d.fill[k];
  int32_t low = d.ItemLow(k);
  for (int32_t slot = d.ItemTop(k) - 1; slot >= low; slot--) {
    uint8_t a = d.bytes[slot];
    if (a <= d.c) sa[--fill[a]] = sa[slot] + 1;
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

void SharedDistances(DistanceCoder& dc, SharedSort::Crew& crew, int32_t n,
                     const std::atomic<int>* interrupted) {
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
  StopIfInterrupted(interrupted);
  crew.Run(FindDistances, &d, count);
  StoreCarried(dc, d.chunks.data(), count);
}

void SharedInduceDescending(SortState& ss, SharedSort::Crew& crew, uint8_t* bytes) {
  uint8_t* t = const_cast<uint8_t*>(ss.block);
  int32_t* sa = ss.suffixArray;
  int32_t n = ss.length;
  t[n] = kSpareByte;
  DescendingScan d;
  d.t = t;
  d.sa = sa;
  d.bytes = bytes;
  for (int32_t c = 255; c >= 0; c--) {
    StopIfInterrupted(ss.interrupted);
    int32_t top = ss.bucketStart[(c + 1) << 8];
    // Slots from low up to top are filled, and every store of the scan
    // over them goes below low: into big bucket c's own fill point under
    // them, or into lower big buckets.
    int32_t low = ss.bucketEnd[c << 8 | c];
    int32_t j = top;
    while (crew.Helped() && j - low >= 2 * kItemSlots) {
      StopIfInterrupted(ss.interrupted);
      d.c = c;
      d.first = j;
      d.low = std::max(low, j - kMaxItems * kItemSlots);
      auto items = (j - d.low + kItemSlots - 1) / kItemSlots;
      crew.Run(CountDescending, &d, items);
      for (int32_t a = 0; a <= c; a++) {
        int32_t& point = ss.bucketEnd[a << 8 | c];
        for (int32_t k = 0; k < items; k++) {
          int32_t stores = d.fill[k][a];
          d.fill[k][a] = point;
          point -= stores;
        }
      }
      crew.Run(StoreDescending, &d, items);
      j = d.low;
    }
    for (j--; j >= low; j--) {
      if (j - kScanAhead >= low) __builtin_prefetch(t + sa[j - kScanAhead] + 1);
      int32_t e = sa[j];
      uint8_t a = t[e + 1];
      bytes[j] = a;
      if (a <= c) sa[--ss.bucketEnd[a << 8 | c]] = e + 1;
    }
    int32_t f = ss.bucketEnd[c << 8 | c];
    for (j = low - 1; j >= f; j--) {
      int32_t e = sa[j];
      uint8_t a = t[e + 1];
      bytes[j] = a;
      if (a == c) sa[--f] = e + 1;
    }
    ss.byteFilled[c] = f;
  }
}

namespace {

// The block's distances worked out from its front on as the final scan
// goes, and its record coded as far as they are final, by the sorter
// while the helpers scan. Each round of counts takes the distances of the
// slots scanned before it as one more item.
struct Trailing {
  DistanceCoder* dc;
  RecordTrail* record;
  FinalScan* scan;
  DistanceTrail trail;
  int32_t to;     // the distance item's end: its slots' symbols are final
  int32_t final;  // the distances final from the front
  bool begun;     // the record's start is coded
};

void CountOrTrailItem(void* context, int32_t k) {
  auto& tr = *static_cast<Trailing*>(context);
  // The distances first: they take longer than any of the scan's items.
  if (k == 0) return TrailTo(*tr.dc, tr.trail, tr.to);
  CountItem(tr.scan, k - 1);
}

void StoreOrTrailItem(void* context, int32_t k) {
  auto& tr = *static_cast<Trailing*>(context);
  if (k == 0) return TrailTo(*tr.dc, tr.trail, tr.to);
  StoreItem(tr.scan, k - 1);
}

bool CodeRecord(void* context) {
  auto& tr = *static_cast<Trailing*>(context);
  return tr.begun && tr.record->Advance(tr.final);
}

// Once the distance item is done: the distances known final, and the
// record's start once every value has its first position.
void Catch(Trailing& tr) {
  tr.final = FinalDistances(*tr.dc, tr.trail);
  if (!tr.begun && tr.trail.state.listLength == tr.trail.present) {
    tr.record->Begin(tr.final);
    tr.begun = true;
  }
}

int32_t FinalScanOf(SortState& ss, SharedSort::Crew& crew, uint8_t* symbols, Trailing* tr,
                    FinalScan& f) {
  const uint8_t* t = ss.block;
  int32_t* sa = ss.suffixArray;
  int32_t n = ss.length;
  const int32_t* r = ss.bucketStart;
  int32_t* byteFill = ss.byteFill;
  f.t = t;
  f.sa = sa;
  f.symbols = symbols;
  f.n = n;
  f.byteFill = byteFill;
  f.bucketStart = r;
  f.byteFilled = ss.byteFilled;
  int32_t primary = -1;
  int32_t c = 0;  // the big bucket of slot i
  for (int32_t i = 0; i < n;) {
    StopIfInterrupted(ss.interrupted);
    while (i >= r[(c + 1) << 8]) c++;
    int32_t end = FilledEnd(ss, c, i);
    if (crew.Helped() && end - i >= 2 * kItemSlots) {
      f.first = i;
      f.end = std::min(end, i + kMaxItems * kItemSlots);
      f.items = (f.end - i + kItemSlots - 1) / kItemSlots;
      std::memcpy(f.fillBefore, byteFill, sizeof f.fillBefore);
      // The distances of the slots before the stretch go on beside both
      // rounds: half of them beside the counts, the rest beside the stores,
      // which touch no slot below the stretch either.
      int32_t trailFrom = tr ? tr->trail.state.end : i;
      if (trailFrom < i) {
        tr->to = trailFrom + (i - trailFrom) / 2;
        crew.Run(CountOrTrailItem, tr, f.items + 1, CodeRecord, tr);
      } else {
        crew.Run(CountItem, &f, f.items, tr ? CodeRecord : nullptr, tr);
      }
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
      if (trailFrom < i) {
        Catch(*tr);
        tr->to = i;
        crew.Run(StoreOrTrailItem, tr, f.items + 1, CodeRecord, tr);
        Catch(*tr);
      } else {
        crew.Run(StoreItem, &f, f.items, tr ? CodeRecord : nullptr, tr);
      }
      i = f.end;
      continue;
    }
    // Alone: the scan of one thread, which needs no stretch of filled slots.
    auto scan = [&](int32_t slot, uint8_t h) {
      int32_t next = sa[slot] + 1;
      if (next == n) {
        primary = slot;
        symbols[slot] = t[0];
        return;
      }
      symbols[slot] = h;
      if (slot < byteFill[h]) sa[byteFill[h]++] = next;
    };
    int32_t stop = std::min(r[(c + 1) << 8], i + kAloneSlots);
    ForSlots(
        r, ss.byteFilled, c, i, stop,
        [&](int32_t slot) {
          if (slot + kScanAhead < n) __builtin_prefetch(t + sa[slot + kScanAhead] + 1);
          scan(slot, t[sa[slot] + 1]);
        },
        [&](int32_t slot) { scan(slot, symbols[slot]); });
    i = stop;
  }
  return primary;
}

}  // namespace

int32_t SharedFinalScan(SortState& ss, SharedSort::Crew& crew, uint8_t* symbols) {
  FinalScan f;
  return FinalScanOf(ss, crew, symbols, nullptr, f);
}

int32_t SharedFinalScan(SortState& ss, SharedSort::Crew& crew, DistanceCoder& dc,
                        RecordTrail& record) {
  FinalScan f;
  Trailing tr;
  tr.dc = &dc;
  tr.record = &record;
  tr.scan = &f;
  tr.final = 0;
  tr.begun = false;
  // Each value occurs in the output as often as in the block: as many
  // times as its big bucket has slots.
  int32_t counts[256];
  for (int c = 0; c < 256; c++) counts[c] = ss.bucketStart[(c + 1) << 8] - ss.bucketStart[c << 8];
  StartTrail(tr.trail, counts);
  int32_t primary = FinalScanOf(ss, crew, dc.symbolBuffer, &tr, f);
  StopIfInterrupted(ss.interrupted);
  TrailTo(dc, tr.trail, ss.length);
  EndTrail(dc, tr.trail);
  return primary;
}

}  // namespace zelk
