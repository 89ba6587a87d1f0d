// The comparison sort's state for one block: the block being sorted, its
// bucket tables, the deep sort's anchors, the run cache and the work limits.
// One SortState serves one sorter; nothing in it is shared between sorters.
#ifndef ZELK_TRANSFORM_SORT_STATE_H
#define ZELK_TRANSFORM_SORT_STATE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/stop_request.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zelk {

constexpr int32_t kBuckets = 65536;

// Anchors serve elements at most 31 positions away: the distance must stay
// well below the 150 context bytes that a group's elements share, and the
// same-bucket strategy checks at most eight further words.
constexpr int32_t kAnchorReach = 32;
constexpr int kChunkShift = 7;

// Blocks shorter than this map the buckets they use (SortState::rowInUse,
// bucketInUse); in longer ones every bucket counts as used.
constexpr int32_t kBucketMapLength = 1 << 16;

struct DeepSortState {
  int32_t anchorCount = 0;  // chunks in the block
  bool anchorsAllocated = false;
  // Chunk k's anchor is position (k << 7) + anchorOffset[k], held in the slot
  // anchorSlot[k]; null while chunk k has none. An anchor is the lowest
  // position of its chunk whose group DeepSort has sorted in this block.
  uint8_t* anchorOffset = nullptr;
  int32_t** anchorSlot = nullptr;
  // indiana's record of the slots it marked, reused from call to call.
  int32_t** markedSlots = nullptr;
  int32_t markedCapacity = 0;
};

// The bytes from end - length up to end + 3 each equal the byte `distance`
// lower (the record's entry in RunCache::distances), and one of the four
// bytes just below differs from its counterpart: any two entries whose key
// addresses are `distance` apart, the larger in (end - length, end], compare
// with the outcome flag (1: the entry at the larger key address sorts after
// the other).
struct RunRecord {
  const uint8_t* end;
  int32_t length;
  uint8_t flag;
};

constexpr int32_t kRunRecords = 64;
static_assert(kRunRecords % 4 == 0, "lookups read the distances four at a time");

struct RunCache {
  // records[0] is the base record: the whole block, depth 0; never
  // overwritten, it bounds every scan. Records 1 .. count are in use.
  RunRecord records[kRunRecords + 1];
  // distances[i] is record i's distance, kept apart from the records so
  // that a lookup compares four at a time (entries 1 to 4, 5 to 8, ... 61
  // to 64).
  int32_t distances[kRunRecords + 1];
  int32_t count;
  // At most the length of every record in use: lengths only grow, so a run
  // no longer than this replaces none and needs no search for the shortest.
  int32_t shortestBound;
};

// The comparison sort's bucket tables, 512 KB: held apart from the state so
// that a sorter that only ever sorts blocks too short for the comparison
// sort does without them.
struct BucketTables {
  // Bucket g's first slot; entry 65536 is n. First it holds the pair counts.
  int32_t start[kBuckets + 1];
  // Bucket g's end: of its directly sorted entries while the buckets are
  // sorted, then of the whole bucket, then the right-to-left scan's fill
  // point.
  int32_t end[kBuckets + 1];
};

struct SortState {
  const uint8_t* block = nullptr;  // t: position e is block[e]
  int32_t length = 0;              // n
  int32_t* suffixArray = nullptr;  // n + 1 slots; bucket tables index it
  int32_t currentBucket = 0;       // the pair value whose bucket is being sorted
  // The deepest context distance at which a split on the way to the range
  // being sorted set it apart from parts of the bucket sorted before it:
  // an entry of the bucket not yet in its final slot differs from every
  // entry that is, at some distance up to this one.
  int32_t splitDepth = 0;
  // The sorter's bucket tables (BucketTables), null while it has none.
  int32_t* bucketStart = nullptr;
  int32_t* bucketEnd = nullptr;
  // Whether row c of the bucket tables, the buckets of pairs whose first
  // byte is c, may hold entries: a short block has few of its 256 rows, and
  // the walks over the tables skip the rest.
  uint8_t rowInUse[256];
  // In blocks shorter than kBucketMapLength, bit g % 64 of word g / 64 is
  // set for every bucket g that holds positions: only those, the first
  // bucket of every row and the buckets c c are given bounds, and only those
  // are walked.
  uint64_t bucketInUse[kBuckets / 64];
  // Row c's first slot, the slot of position 0 in front of row t[0]
  // included; entry 256 is n. The scans over big buckets read it here, so
  // that a short block's rows not in use stay untouched in the tables.
  int32_t rowStart[257];
  // The first slot of big bucket c that the final scan may fill.
  int32_t byteFill[256];
  // The lowest slot of big bucket c that the right-to-left scan filled:
  // the final scan fills the slots from byteFill[c] up to it.
  int32_t byteFilled[256];
  // Work units the comparison sort may still spend on this block, and how
  // deep its calls may nest; exceeding either abandons it (SortAbandoned).
  // When several sorters share the block, each takes its units in slices
  // from the block's pool.
  int64_t budget = 0;
  std::atomic<int64_t>* budgetPool = nullptr;
  // The run's stop request, looked at whenever the budget falls below the
  // checkpoint: once every kBudgetSlice units, a few hundred microseconds.
  const std::atomic<int>* interrupted = nullptr;
  int64_t checkpoint = 0;
  int32_t nesting = 0;
  int32_t nestingLimit = 0;
  DeepSortState deep;
  RunCache runs;
};

// Thrown out of the comparison sort when it exceeds its budget or nesting
// limit; the block is then sorted by the fallback sort.
struct SortAbandoned {};

// Work units a sorter takes from a shared pool at a time.
constexpr int64_t kBudgetSlice = 1 << 16;

// Refills ss.budget from its pool; false when there is no pool or it is
// spent. Out of line: it runs once per slice.
__attribute__((noinline, cold)) inline bool TakeBudget(SortState& ss) {
  if (!ss.budgetPool) return false;
  while (ss.budget < 0) {
    int64_t left = ss.budgetPool->fetch_sub(kBudgetSlice, std::memory_order_relaxed);
    if (left < kBudgetSlice) return false;
    ss.budget += kBudgetSlice;
  }
  return true;
}

// Looks at the stop request, refills the budget when it is spent, and sets
// the next checkpoint a slice further down. Throws Failure ("\nInterrupted")
// when the run is to stop: the sort unwinds as it does when abandoned.
__attribute__((noinline, cold)) inline void PassCheckpoint(SortState& ss) {
  StopIfInterrupted(ss.interrupted);
  if (ss.budget < 0 && !TakeBudget(ss)) throw SortAbandoned();
  ss.checkpoint = ss.budget > kBudgetSlice ? ss.budget - kBudgetSlice : 0;
}

inline void Spend(SortState& ss, int64_t units) {
  ss.budget -= units;
  if (ss.budget < ss.checkpoint) PassCheckpoint(ss);
}

// Counts one level of the comparison sort's recursion for as long as it lives.
class NestingLevel {
 public:
  explicit NestingLevel(SortState& ss) : ss_(ss) {
    if (++ss.nesting > ss.nestingLimit) throw SortAbandoned();
  }
  ~NestingLevel() { --ss_.nesting; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

 private:
  SortState& ss_;
};

// Raises the split depth to at least depth for as long as it lives: wraps
// the sorting of a part that a partition, looking at context bytes down to
// that depth, has set apart from parts sorted before it.
class SplitDepth {
 public:
  SplitDepth(SortState& ss, int32_t depth) : ss_(ss), saved_(ss.splitDepth) {
    if (depth > saved_) ss.splitDepth = depth;
  }
  ~SplitDepth() { ss_.splitDepth = saved_; }
  SplitDepth(const SplitDepth&) = delete;
  SplitDepth& operator=(const SplitDepth&) = delete;

 private:
  SortState& ss_;
  int32_t saved_;
};

// The four bytes at p as a little-endian number: p[3], the most significant,
// is the context byte nearest to the position.
inline uint32_t KeyWord(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The word at p above the word at p - 4, as one number: one comparison
// orders both.
inline uint64_t TwoKeyWords(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p - 4, sizeof v);
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) v = __builtin_bswap64(v);
  return v;
}

// How many of the word pairs at (a, b), (a - 4, b - 4), ... agree before the
// first pair that differs, at most limit: four pairs per step where SSE2 is
// there. Reads no word past the first limit of either side.
inline ptrdiff_t EqualWordsDown(const uint8_t* a, const uint8_t* b, ptrdiff_t limit) {
  ptrdiff_t n = 0;
#ifdef __SSE2__
  for (; n + 4 <= limit; n += 4) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a - 4 * n - 12));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b - 4 * n - 12));
    auto differ = static_cast<uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) & 0xFFFF);
    // Bytes 12 to 15 are the word at a - 4n: the highest differing byte
    // lies in the first differing word.
    if (differ) return n + (15 - (31 - __builtin_clz(differ))) / 4;
  }
#endif
  while (n < limit && KeyWord(a - 4 * n) == KeyWord(b - 4 * n)) n++;
  return n;
}

// The pair value of position e >= 1: its context's first byte times 256 plus
// its second, read as one 16-bit load.
inline int32_t PairValue(const uint8_t* t, int32_t e) {
  uint16_t v;
  std::memcpy(&v, t + e - 1, sizeof v);
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) v = __builtin_bswap16(v);
  return v;
}

}  // namespace zelk

#endif
