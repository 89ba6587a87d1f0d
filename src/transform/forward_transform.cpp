#include "transform/forward_transform.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/check.h"
#include "transform/bucket_map.h"
#include "transform/deep_sort.h"
#include "transform/fallback/fallback_sort.h"
#include "transform/shared_scan.h"
#include "transform/shared_sort.h"
#include "transform/sort_state.h"

namespace zelk {
namespace {

// The comparison sort may spend this many work units (about one key word
// read each) per byte of the block, plus a fixed allowance so that small
// blocks never fall back for a handful of comparisons, before the block goes
// to the fallback sort. Real files need at most about 13 per byte; periodic
// blocks spend all of it, so it is kept low enough that they still pack at
// more than half the speed of random data.
constexpr int64_t kWorkPerByte = 24;
constexpr int64_t kWorkPerBlock = 1 << 20;
// Nested calls of the comparison sort, each frame at most about 150 bytes;
// real files nest less than 100 deep.
constexpr int32_t kNestingLimit = 1000;

constexpr uint8_t kSpareByte = 255;
// The scans read the byte after each slot's position, at random over the
// block; they ask for it this many slots ahead.
constexpr int32_t kScanAhead = 32;
// Blocks at least this long share their scans with idle helpers, and,
// from the longer length on, their pair counts and selection.
constexpr int32_t kSharedScanLength = 1 << 18;
constexpr int32_t kSharedSelectionLength = 1 << 20;

// Steps from the pair counts, bucketStart[g] + bucketEnd[g], to the bucket
// boundaries; position 0 goes into the slot in front of bucket 256 t[0].
// A row not in use gets only the two bounds that the scans over big bucket
// c read: its first start and its end of bucket c c. A row in use whose
// counts are all 0 takes a fill instead of the step-by-step walk.
void StepToBuckets(SortState& ss, const uint8_t* t, int32_t n, int32_t* sa) {
  ss.bucketStart[kBuckets] = n;
  ss.rowStart[256] = n;
  int32_t s = n;
  for (int32_t c = 255; c >= 0; c--) {
    int32_t* start = ss.bucketStart + (c << 8);
    int32_t* end = ss.bucketEnd + (c << 8);
    if (!ss.rowInUse[c]) {
      start[0] = s;
      end[c] = s;
      ss.byteFill[c] = s;
      ss.rowStart[c] = s;
      continue;
    }
    int32_t any = 0;
    for (int32_t x = 0; x < 256; x++) any |= start[x] | end[x];
    if (any == 0) {
      std::fill_n(start, 256, s);
      std::fill_n(end, 256, s);
    } else {
      for (int32_t x = 255; x >= 0; x--) {
        s -= start[x] + end[x];
        start[x] = s;
        end[x] = s;
      }
    }
    ss.byteFill[c] = s;
    if (c == t[0]) {
      sa[--s] = 0;
      ss.bucketStart[c << 8]--;
    }
    ss.rowStart[c] = s;
  }
}

// Counts the pairs and steps from the counts to the bucket boundaries.
void FindBuckets(SortState& ss, const uint8_t* t, int32_t n, int32_t* sa) {
  // The pairs at odd positions are counted in bucketEnd: a run of one pair,
  // as in a stretch of spaces, then adds to two counts by turns instead of
  // waiting on one count from step to step. A short block's counts start
  // from 0 only in the buckets it uses.
  if (MarkRowsInUse(ss, t, n)) {
    MapBucketsInUse(ss, t, n);
  } else {
    std::memset(ss.bucketStart, 0, (kBuckets + 1) * sizeof(int32_t));
    std::memset(ss.bucketEnd, 0, (kBuckets + 1) * sizeof(int32_t));
  }
  int32_t e = 1;
  while (e + 1 < n) {
    StopIfInterrupted(ss.interrupted);
    for (int32_t end = n - e > kStopStride ? e + kStopStride : n; e + 1 < end; e += 2) {
      ss.bucketStart[PairValue(t, e)]++;
      ss.bucketEnd[PairValue(t, e + 1)]++;
    }
  }
  if (e < n) ss.bucketStart[PairValue(t, e)]++;
  if (n >= kBucketMapLength)
    StepToBuckets(ss, t, n, sa);
  else
    StepToMappedBuckets(ss, t, n, sa);
}

// Calls select(i) for every i in [from, to) with t[i] > t[i+1] and
// t[i] >= t[i-1], in ascending order; t[-1] reads 0 and t[n] 255.
template <typename Select>
void ForSelected(const uint8_t* t, int32_t from, int32_t to,
                 const std::atomic<int>* interrupted, Select select) {
  int32_t i = from;
#ifdef __SSE2__
  // Which of 16 bytes t[i..i+15] are selected comes out as a mask: a branch
  // per selected byte replaces a branch per byte that no predictor could
  // learn. The vectors read t[i-1] to t[i+16], up to the spare byte.
  for (; i + 16 <= to; i += 16) {
    if (((i - from) & (kStopStride - 1)) == 0) StopIfInterrupted(interrupted);
    __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i - 1));
    __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 1));
    __m128i notDescending = _mm_cmpeq_epi8(_mm_min_epu8(at, above), at);
    __m128i notBelowPrevious = _mm_cmpeq_epi8(_mm_max_epu8(at, below), at);
    auto mask = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_andnot_si128(notDescending, notBelowPrevious)));
    for (; mask != 0; mask &= mask - 1) select(i + __builtin_ctz(mask));
  }
#endif
  // A selected byte is followed by one that cannot be.
  while (i < to) {
    if (t[i] > t[i + 1] && t[i] >= t[i - 1]) {
      select(i);
      i += 2;
    } else {
      i++;
    }
  }
}

// Puts every position e with t[e-1] > t[e] and t[e-1] >= t[e-2] at the front
// of its bucket, in ascending order; t[-1] reads 0 and t[n] 255, so neither
// end selects anything outside the block.
void SelectPositions(SortState& ss, uint8_t* t, int32_t n, int32_t* sa) {
  t[n] = kSpareByte;
  ForSelected(t, 0, n, ss.interrupted,
              [&](int32_t i) { sa[ss.bucketEnd[PairValue(t, i + 1)]++] = i + 1; });
}

// FindBuckets and SelectPositions by the crew, in items of consecutive
// positions, each counting into a table of its own in scratch, which must
// hold at least one table (kBuckets counts) past its first 64 bytes: the
// tables summed, in item order, give every item its own fill points.
struct SharedSelection {
  SortState* ss;
  uint8_t* t;
  int32_t n;
  int32_t* sa;
  int32_t* tables;  // item k's table: tables + k * kBuckets
  int32_t items;
  int32_t pairsFrom;  // the pairs that the crew counts: those at pairsFrom on
  int32_t First(int32_t k) const { return static_cast<int32_t>(int64_t{n} * k / items); }
  int32_t PairsFirst(int32_t k) const {
    return pairsFrom + static_cast<int32_t>(int64_t{n - pairsFrom} * k / items);
  }
};

void CountPairsItem(void* context, int32_t k) {
  auto& w = *static_cast<SharedSelection*>(context);
  int32_t* counts = w.tables + static_cast<size_t>(k) * kBuckets;
  std::memset(counts, 0, kBuckets * sizeof(int32_t));
  int32_t end = w.PairsFirst(k + 1);
  for (int32_t e = w.PairsFirst(k); e < end; e++) counts[PairValue(w.t, e)]++;
}

void CountSelectedItem(void* context, int32_t k) {
  auto& w = *static_cast<SharedSelection*>(context);
  int32_t* counts = w.tables + static_cast<size_t>(k) * kBuckets;
  std::memset(counts, 0, kBuckets * sizeof(int32_t));
  ForSelected(w.t, w.First(k), w.First(k + 1), nullptr,
              [&](int32_t i) { counts[PairValue(w.t, i + 1)]++; });
}

void PlaceSelectedItem(void* context, int32_t k) {
  auto& w = *static_cast<SharedSelection*>(context);
  int32_t* fill = w.tables + static_cast<size_t>(k) * kBuckets;
  int32_t* sa = w.sa;
  ForSelected(w.t, w.First(k), w.First(k + 1), nullptr,
              [&](int32_t i) { sa[fill[PairValue(w.t, i + 1)]++] = i + 1; });
}

// Each part goes to the crew when a helper is with it by then, else to the
// sorter alone; the helpers that idle workers send join as they come. The
// block is at least kSharedSelectionLength long: its rows are all in use.
void SharedFindAndSelect(SortState& ss, SharedSort::Crew& crew, uint8_t* t, int32_t n,
                         int32_t* sa, uint8_t* scratch) {
  constexpr size_t kTableBytes = kBuckets * sizeof(int32_t);
  constexpr int32_t kMaxTables = 8;
  auto base = reinterpret_cast<uintptr_t>(scratch);
  auto* tables = reinterpret_cast<int32_t*>((base + 63) & ~uintptr_t{63});
  auto room = static_cast<int32_t>((static_cast<size_t>(n) - 64) / kTableBytes);
  SharedSelection w{&ss, t, n, sa, tables, std::min(room, kMaxTables), 1};
  // The sorter counts alone, as FindBuckets does, until a helper is with
  // the crew, which then counts the rest in items. The helpers of workers
  // that have just run out of blocks often come only as the block begins.
  MarkRowsInUse(ss, t, n);
  std::memset(ss.bucketStart, 0, (kBuckets + 1) * sizeof(int32_t));
  std::memset(ss.bucketEnd, 0, (kBuckets + 1) * sizeof(int32_t));
  int32_t e = 1;
  while (e + 1 < n && !crew.Helped()) {
    StopIfInterrupted(ss.interrupted);
    for (int32_t end = n - e > kStopStride ? e + kStopStride : n; e + 1 < end; e += 2) {
      ss.bucketStart[PairValue(t, e)]++;
      ss.bucketEnd[PairValue(t, e + 1)]++;
    }
  }
  if (e + 1 >= n) {
    if (e < n) ss.bucketStart[PairValue(t, e)]++;
  } else {
    w.pairsFrom = e;
    crew.Run(CountPairsItem, &w, w.items);
    for (int32_t g = 0; g < kBuckets; g++) {
      int32_t count = 0;
      for (int32_t k = 0; k < w.items; k++) count += tables[static_cast<size_t>(k) * kBuckets + g];
      ss.bucketStart[g] += count;
    }
  }
  StepToBuckets(ss, t, n, sa);
  if (!crew.Helped()) return SelectPositions(ss, t, n, sa);
  t[n] = kSpareByte;
  // Items never throw, so that no helper is left in data that unwinding
  // frees; the stop request is looked at between rounds.
  StopIfInterrupted(ss.interrupted);
  crew.Run(CountSelectedItem, &w, w.items);
  for (int32_t g = 0; g < kBuckets; g++) {
    int32_t point = ss.bucketEnd[g];
    for (int32_t k = 0; k < w.items; k++) {
      int32_t& slot = tables[static_cast<size_t>(k) * kBuckets + g];
      int32_t selected = slot;
      slot = point;
      point += selected;
    }
    ss.bucketEnd[g] = point;
  }
  StopIfInterrupted(ss.interrupted);
  crew.Run(PlaceSelectedItem, &w, w.items);
}

// Zeroes size bytes from from by the crew, in items of about equal size, so
// that the first touch of a large block's pages, where the kernel may have
// to find and clear large pages, is spread over the crew's cores.
struct Zeroing {
  uint8_t* from;
  size_t size;
  int32_t items;
};

void ZeroItem(void* context, int32_t k) {
  auto& z = *static_cast<Zeroing*>(context);
  size_t first = z.size * static_cast<size_t>(k) / static_cast<size_t>(z.items);
  size_t end = z.size * static_cast<size_t>(k + 1) / static_cast<size_t>(z.items);
  std::memset(z.from + first, 0, end - first);
}

// Orders the selected positions of every bucket by comparison. Throws
// SortAbandoned when the work or nesting limit is exceeded.
void SortSelected(SortState& ss, SortRoute route, SharedSort* helpers, int32_t n) {
  bool limited = route != SortRoute::kNeverFallback;
  ss.budget = limited ? kWorkPerByte * n + kWorkPerBlock : INT64_MAX;
  ss.checkpoint = ss.budget - kBudgetSlice;
  ss.nesting = 0;
  ss.nestingLimit = limited ? kNestingLimit : INT32_MAX;
  BeginDeepSort(ss, n);
  if (helpers)
    helpers->SortBuckets(ss);
  else
    SortBucketRange(ss, 0, kBuckets);
  EndDeepSort(ss);
}

// Right-to-left scan: places every descending position that was not
// selected, from the top of its bucket down, big bucket by big bucket. The
// next byte that it reads for each slot it scans is the slot's symbol: it
// keeps it in symbols, where the final scan finds it without a read at
// random over the block.
void InduceDescending(SortState& ss, uint8_t* t, int32_t* sa, uint8_t* symbols) {
  int32_t n = ss.length;
  t[n] = kSpareByte;
  for (int32_t c = 255; c >= 0; c--) {
    StopIfInterrupted(ss.interrupted);
    // A row not in use holds no positions: big bucket c is empty.
    if (!ss.rowInUse[c]) {
      ss.byteFilled[c] = ss.byteFill[c];
      continue;
    }
    int32_t top = ss.rowStart[c + 1];
    int32_t low = ss.bucketEnd[c << 8 | c];
    auto place = [&](int32_t slot) {
      int32_t e = sa[slot];
      int32_t a = t[e + 1];
      symbols[slot] = static_cast<uint8_t>(a);
      if (a <= c) sa[--ss.bucketEnd[a << 8 | c]] = e + 1;
    };
    int32_t j = top - 1;
    for (; j - kScanAhead >= low; j--) {
      __builtin_prefetch(t + sa[j - kScanAhead] + 1);
      place(j);
    }
    for (; j >= low; j--) place(j);
    int32_t f = ss.bucketEnd[c << 8 | c];
    for (j = low - 1; j >= f; j--) {
      int32_t e = sa[j];
      uint8_t a = t[e + 1];
      symbols[j] = a;
      if (a == c) sa[--f] = e + 1;
    }
    ss.byteFilled[c] = f;
  }
}

// Final scan: places the ascending positions from the front of each big
// bucket and emits every slot's symbol. A slot is read before AddSymbol,
// which may overwrite it and lower slots; stores go only above the slot.
// The slots of big bucket c from byteFilled[c] up have their symbol in
// symbols already (the spare byte for the slot of the block's last
// position, whose symbol is t[0]); AddSymbol writes it there again.
int32_t InduceAscendingAndEmit(SortState& ss, DistanceCoder& dc, const uint8_t* t, int32_t* sa,
                               const uint8_t* symbols) {
  int32_t n = ss.length;
  const int32_t* r = ss.rowStart;
  int32_t* byteFill = ss.byteFill;
  int32_t primary = 0;
  int32_t i = 0;
  SymbolSink sink(dc);
  auto emit = [&](int32_t slot, uint8_t h) {
    int32_t next = sa[slot] + 1;
    if (next == n) {
      primary = slot;
      sink.AddSymbol(t[0]);
      return;
    }
    sink.AddSymbol(h);
    if (slot < byteFill[h]) sa[byteFill[h]++] = next;
  };
  for (int32_t cl = 0; cl < 256; cl++) {
    StopIfInterrupted(ss.interrupted);
    ZELK_CHECK(i == r[cl]);
    int32_t filled = ss.byteFilled[cl];
    // A slot not yet filled names no position; its prefetch is wasted.
    for (int32_t ahead = std::min(filled, n - kScanAhead); i < ahead; i++) {
      __builtin_prefetch(t + sa[i + kScanAhead] + 1);
      emit(i, t[sa[i] + 1]);
    }
    for (; i < filled; i++) emit(i, t[sa[i] + 1]);
    for (int32_t end = r[cl + 1]; i < end; i++) emit(i, symbols[i]);
  }
  return primary;
}

// Emission when sa holds the whole order.
int32_t EmitSorted(const SortState& ss, DistanceCoder& dc, const uint8_t* t, int32_t n,
                   const int32_t* sa) {
  int32_t primary = 0;
  SymbolSink sink(dc);
  for (int32_t i = 0; i < n;) {
    StopIfInterrupted(ss.interrupted);
    for (int32_t end = std::min(n, i + kStopStride); i < end; i++) {
      int32_t next = sa[i] + 1;
      if (next == n) primary = i;
      sink.AddSymbol(t[next == n ? 0 : next]);
    }
  }
  return primary;
}

// A short block of packing's route: the whole order by the worst-case sort,
// then every slot's symbol. Kept out of TransformBlock so that the scans
// inlined there stay as they are.
__attribute__((noinline)) int32_t TransformShortBlock(SortState& ss, DistanceCoder& dc,
                                                      const uint8_t* t, int32_t n, int32_t* sa,
                                                      uint8_t* symbols) {
  FallbackSort(t, n, sa, symbols, n, ss.interrupted);
  StartBlock(dc, sa, symbols, n);
  return EmitSorted(ss, dc, t, n, sa);
}

// The scans of a sorted block by a crew of idle helpers, when one opens:
// false, having done nothing, when none does. Kept out of TransformBlock
// as TransformShortBlock is.
__attribute__((noinline)) bool ScanWithCrew(SortState& ss, SharedSort* helpers, DistanceCoder& dc,
                                            uint8_t* symbols, RecordTrail* record,
                                            int32_t& primary) {
  SharedSort::Crew crew(helpers);
  if (!crew.Open()) return false;
  // The symbol buffer is free until the final scan fills it; then the
  // symbols first, and their distances over the finished order, or as the
  // scan goes when the record is coded beside it.
  SharedInduceDescending(ss, crew, symbols);
  if (record) {
    primary = SharedFinalScan(ss, crew, dc, *record);
    return true;
  }
  primary = SharedFinalScan(ss, crew, symbols);
  SharedDistances(dc, crew, ss.length, ss.interrupted);
  return true;
}

}  // namespace

int32_t TransformBlock(Sorter& sorter, DistanceCoder& dc, int32_t n, RecordTrail* record) {
  SortState& ss = sorter.state;
  WorkingMemory& wm = sorter.memory;
  uint8_t* t = wm.blockStart;
  int32_t* sa = wm.suffixArray;
  ss.block = t;
  ss.length = n;
  ss.suffixArray = sa;
  // The block's symbols go to the top n bytes of the symbol buffer, the same
  // bytes that are zeroed below: a block shorter than the block size then
  // touches no more memory than its length.
  uint8_t* symbols = wm.symbolBuffer + (wm.blockSize - n);
  if (sorter.route == SortRoute::kAuto && n < kDirectFallbackLength)
    return TransformShortBlock(ss, dc, t, n, sa, symbols);

  bool sorted = false;
  if (sorter.route != SortRoute::kAlwaysFallback) {
    AttachBucketTables(sorter);
    // Contexts read as 0 below the block start. Two selected positions
    // p < q differ within their first q + 1 context bytes (agreeing further
    // would make t[0..q] all zero), and a key word is read only for entries
    // that agree with another entry above it, or, for RunSort's second word
    // and the three further words that WordQuickSort checks for agreement,
    // above a word up to 12 bytes higher: so no read lies n + 16 or more
    // bytes below the start. The margin and the top n bytes of the symbol
    // buffer under it, free until the final scan, cover that; they lie
    // one above the other and are zeroed together.
    // In pieces: the first touch of a large block's pages takes a while.
    auto zero = [&ss](uint8_t* from, size_t bytes) {
      for (size_t at = 0; at < bytes;) {
        StopIfInterrupted(ss.interrupted);
        size_t piece = std::min<size_t>(bytes - at, kStopStride * size_t{16});
        std::memset(from + at, 0, piece);
        at += piece;
      }
    };
    SharedSort::Crew crew(n >= kSharedSelectionLength ? sorter.helpers : nullptr,
                          SharedSort::Crew::kAhead);
    if (crew.Open()) {
      // The margin first, for t[-1]; the symbol buffer's n bytes hold the
      // crew's count tables until they are zeroed after the selection.
      zero(symbols + n, kMargin);
      SharedFindAndSelect(ss, crew, t, n, sa, symbols);
      if (crew.Helped()) {
        // One round, which takes far less than the stop request's bound.
        StopIfInterrupted(ss.interrupted);
        Zeroing z{symbols, static_cast<size_t>(n), 32};
        crew.Run(ZeroItem, &z, z.items);
      } else {
        zero(symbols, static_cast<size_t>(n));
      }
    } else {
      zero(symbols, static_cast<size_t>(n) + kMargin);
      FindBuckets(ss, t, n, sa);
      SelectPositions(ss, t, n, sa);
    }
    crew.Close();
    StopIfInterrupted(ss.interrupted);
    try {
      SortSelected(ss, sorter.route, sorter.helpers, n);
      sorted = true;
    } catch (const SortAbandoned&) {
      EndDeepSort(ss);
    } catch (...) {
      EndDeepSort(ss);
      throw;
    }
  }
  if (!sorted) {
    // A helper that saw the stop request abandons the block it helps with.
    StopIfInterrupted(ss.interrupted);
    FallbackSort(t, n, sa, symbols, n, ss.interrupted);
  }
  StartBlock(dc, sa, symbols, n);
  if (!sorted) return EmitSorted(ss, dc, t, n, sa);

  // Every bucket now ends where the next one starts.
  if (n < kBucketMapLength)
    SetMappedEnds(ss);
  else
    std::memcpy(ss.bucketEnd, ss.bucketStart + 1, kBuckets * sizeof(int32_t));
  int32_t primary;
  if (n >= kSharedScanLength && sorter.helpers &&
      ScanWithCrew(ss, sorter.helpers, dc, symbols, record, primary))
    return primary;
  InduceDescending(ss, t, sa, symbols);
  return InduceAscendingAndEmit(ss, dc, t, sa, symbols);
}

}  // namespace zelk
