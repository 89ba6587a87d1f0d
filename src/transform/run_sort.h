// The comparison sort for groups that agree over a long stretch of context,
// typically from repeated or periodic data.
//
// A key address is key base + position: the address of an entry's next
// unexamined key word. In a stretch where every byte equals the byte a
// fixed distance lower, two entries that distance apart compare the same
// way wherever their key addresses lie inside it; the run cache remembers
// such stretches with the outcome, so they are scanned only once.
#ifndef ZELK_TRANSFORM_RUN_SORT_H
#define ZELK_TRANSFORM_RUN_SORT_H

#include <cstdint>

namespace zelk {

// The bytes from end - length up to end + 3 each equal the byte `distance`
// lower, and one of the four bytes just below differs from its counterpart:
// any two entries whose key addresses are `distance` apart, the larger in
// (end - length, end], compare with the outcome flag (1: the entry at the
// larger key address sorts after the other).
struct RunRecord {
  const uint8_t* end;
  int32_t length;
  int32_t distance;
  uint8_t flag;
};

constexpr int32_t kRunRecords = 64;

struct RunCache {
  // records[0] is the base record: the whole block, depth 0; never
  // overwritten, it bounds every scan. Records 1 .. count are in use.
  RunRecord records[kRunRecords + 1];
  int32_t count;
};

inline RunCache runCache;

// Forgets every record; the base record covers the block t[0..n).
inline void ResetRunCache(const uint8_t* t, int32_t n) {
  runCache.count = 0;
  runCache.records[0] = RunRecord{t - 5, n, 0, 0};
}

// Pre: [first, last) holds directly sorted entries that agree on every
// context byte above keyBase. Post: the range is in final order.
void RunSort(int32_t* first, int32_t* last, const uint8_t* keyBase);

// a and b: key addresses of two different entries at one key base, agreeing
// on every context byte above it. Returns 1 if a's entry sorts after b's,
// else 0.
int RunCompare(const uint8_t* a, const uint8_t* b);

}  // namespace zelk

#endif
