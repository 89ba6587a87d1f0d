// The forward transform's shared state: the block being sorted, its bucket
// tables, and the work limits of the comparison sort.
#ifndef ZELK_TRANSFORM_SORT_STATE_H
#define ZELK_TRANSFORM_SORT_STATE_H

#include <cstdint>
#include <cstring>

namespace zelk {

constexpr int32_t kBuckets = 65536;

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
  // Bucket g's first slot; entry 65536 is n. First it holds the pair counts.
  int32_t bucketStart[kBuckets + 1];
  // Bucket g's end: of its directly sorted entries while the buckets are
  // sorted, then of the whole bucket, then the right-to-left scan's fill
  // point.
  int32_t bucketEnd[kBuckets + 1];
  // The first slot of big bucket c that the final scan may fill.
  int32_t byteFill[256];
  // Work units the comparison sort may still spend on this block, and how
  // deep its calls may nest; exceeding either abandons it (SortAbandoned).
  int64_t budget = 0;
  int32_t nesting = 0;
  int32_t nestingLimit = 0;
};

inline SortState sortState;

// Thrown out of the comparison sort when it exceeds its budget or nesting
// limit; the block is then sorted by the fallback sort.
struct SortAbandoned {};

inline void Spend(int64_t units) {
  sortState.budget -= units;
  if (sortState.budget < 0) throw SortAbandoned();
}

// Counts one level of the comparison sort's recursion for as long as it lives.
class NestingLevel {
 public:
  NestingLevel() {
    if (++sortState.nesting > sortState.nestingLimit) throw SortAbandoned();
  }
  ~NestingLevel() { --sortState.nesting; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
};

// Raises the split depth to at least depth for as long as it lives: wraps
// the sorting of a part that a partition, looking at context bytes down to
// that depth, has set apart from parts sorted before it.
class SplitDepth {
 public:
  explicit SplitDepth(int32_t depth) : saved_(sortState.splitDepth) {
    if (depth > saved_) sortState.splitDepth = depth;
  }
  ~SplitDepth() { sortState.splitDepth = saved_; }
  SplitDepth(const SplitDepth&) = delete;
  SplitDepth& operator=(const SplitDepth&) = delete;

 private:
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

// The pair value of position e >= 1: its context's first byte times 256 plus
// its second.
inline int32_t PairValue(const uint8_t* t, int32_t e) { return t[e - 1] | t[e] << 8; }

}  // namespace zelk

#endif
