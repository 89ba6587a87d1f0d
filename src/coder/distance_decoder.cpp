#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/failures.h"
#include "coder/distance_coder.h"

namespace zelk {
namespace {

// Reads the symbol table: every present value enters the list in ascending
// order of its first position. Returns the list length.
int32_t DecodeSymbolTable(DistanceCoder& dc, RangeCoder& rc) {
  int32_t* next = dc.lastPositions;
  uint8_t* list = dc.recencyList;
  int32_t length = 0;
  for (int j = 0; j < 256; j++) {
    int32_t v = static_cast<int32_t>(DecodeValue(dc, rc, j, 0)) - 1;
    next[j] = v;
    if (v < 0) {
      uint32_t absent = DecodeValue(dc, rc, 0, 0);
      if (absent > static_cast<uint32_t>(255 - j)) ThrowDamaged();
      j += static_cast<int>(absent);
      continue;
    }
    int32_t k = length;
    while (k > 0 && next[list[k - 1]] > v) {
      list[k] = list[k - 1];
      k--;
    }
    list[k] = static_cast<uint8_t>(j);
    length++;
  }
  return length;
}

// Writes block[from..to) with a; to is at most n. Runs of the transform
// output are mostly a few bytes long: two 8-byte stores cover them where the
// block has room, and the bytes they write past the run belong to the runs
// that follow. The word repeating a is a product, made in a register: a
// pattern built in memory from a spilled a would read the byte's store back
// with a wider load, which waits until the store is done.
inline void FillRun(uint8_t* block, int32_t from, int32_t to, int32_t n, uint8_t a) {
  constexpr int32_t kStore = 16;
  if (to - from <= kStore && from + kStore <= n) {
    uint64_t word = a * uint64_t{0x0101010101010101};
    std::memcpy(block + from, &word, sizeof word);
    std::memcpy(block + from + sizeof word, &word, sizeof word);
    return;
  }
  std::memset(block + from, a, static_cast<size_t>(to - from));
}

}  // namespace

uint32_t DecodeValue(DistanceCoder& dc, RangeCoder& rc, int c, int f) {
  RangeDecoder in(rc);
  return DecodeValue(dc, in, c, f);
}

namespace {

// Entries of the list that a run's value passes over, counted from entry 1:
// the scan of the list's head in one step covers them in most runs.
constexpr int32_t kHead = 8;

// Moves the entries from m on ahead of a while their next position is
// below base + their index, then puts a behind them; entries before m have
// moved already. Next positions ascend along the list, so the rule holds for
// a prefix of it and the last entry of a group of four answers for the whole
// group. The kHead entries past the list length hold INT32_MAX, which no
// limit exceeds: the scans stop at the list's end without a count.
// A group moves as words, all loaded before any is stored: the moves a
// memmove of its bytes makes, without the call that a memmove stays under
// the address sanitizer.
inline void MoveAheadFrom(uint8_t* list, int32_t* next, uint8_t a, int32_t base, int32_t m) {
  while (next[m + 3] < base + m + 3) {
    uint32_t values;
    uint64_t low, high;
    std::memcpy(&values, list + m, sizeof values);
    std::memcpy(&low, next + m, sizeof low);
    std::memcpy(&high, next + m + 2, sizeof high);
    std::memcpy(list + m - 1, &values, sizeof values);
    std::memcpy(next + m - 1, &low, sizeof low);
    std::memcpy(next + m + 1, &high, sizeof high);
    m += 4;
  }
  while (next[m] < base + m) {
    list[m - 1] = list[m];
    next[m - 1] = next[m];
    m++;
  }
  list[m - 1] = a;
  next[m - 1] = base + m - 1;
}

// Entry 0 of the list and entry 1's next position: the value of the next
// run and where that run ends.
struct RunHead {
  uint8_t value;
  int32_t end;
};

#ifdef __SSE2__
// a, taken from entry 0, goes to where base says; returns the new head. The
// head's first kHead entries are tested against their limits at once, and
// rewritten with whole stores of the width they are read with: a later read
// then takes the bytes from one store, and no branch waits on the number of
// entries passed. The next positions must rise strictly along the list, as
// they do in every stream the encoder writes: then the entries that go ahead
// are the ones before the first that stays, which is where the groups of
// four of MoveAheadFrom stop as well. Entries past the list length hold
// INT32_MAX, which no limit exceeds; the list and next hold kHead + 1
// entries at least.
inline RunHead MoveAheadInHead(uint8_t* list, int32_t* next, uint8_t a, int32_t base) {
  // Entry 1's next position is where the run of a ended, at or below base:
  // entry 1 always goes ahead, so the next run's value is known before the
  // number that gives base, and its model can be looked up while that
  // number is decoded. Where its run ends needs only whether entry 2 goes
  // ahead: worked out apart, from scalars, it does not wait for the
  // vectors.
  uint32_t secondPasses = 0u - static_cast<uint32_t>(next[2] < base + 2);
  auto end = static_cast<uint32_t>(base + 1);
  end ^= (end ^ static_cast<uint32_t>(next[2])) & secondPasses;
  RunHead head{list[1], static_cast<int32_t>(end)};
  static_assert(kHead == 8, "the head is two vectors of next positions and one word of values");
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i four = _mm_set1_epi32(4);
  __m128i old0 = _mm_load_si128(reinterpret_cast<const __m128i*>(next));
  __m128i old1 = _mm_load_si128(reinterpret_cast<const __m128i*>(next + 4));
  // Entries 1 to 8, each in the lane it moves to.
  __m128i ahead0 = _mm_or_si128(_mm_srli_si128(old0, 4), _mm_slli_si128(old1, 12));
  __m128i ahead1 =
      _mm_or_si128(_mm_srli_si128(old1, 4), _mm_slli_si128(_mm_cvtsi32_si128(next[kHead]), 12));
  // Entry k + 1 passes when its next position is below base + k + 1.
  __m128i limit0 = _mm_add_epi32(_mm_set1_epi32(base + 1), lanes);
  __m128i limit1 = _mm_add_epi32(limit0, four);
  uint32_t passing =
      static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(limit0, ahead0)))) |
      static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(limit1, ahead1))))
          << 4;
  auto passed = static_cast<int32_t>(__builtin_ctz(~passing));
  uint64_t values;
  std::memcpy(&values, list, sizeof values);
  uint64_t movedValues = values >> 8 | uint64_t{list[kHead]} << 56;
  if (passed == kHead) {
    _mm_store_si128(reinterpret_cast<__m128i*>(next), ahead0);
    _mm_store_si128(reinterpret_cast<__m128i*>(next + 4), ahead1);
    std::memcpy(list, &movedValues, sizeof movedValues);
    MoveAheadFrom(list, next, a, base, kHead + 1);
    return head;
  }
  // Lanes below passed take the entry behind them, lane passed takes a, the
  // lanes above keep theirs.
  __m128i at = _mm_set1_epi32(passed);
  __m128i placed = _mm_set1_epi32(base + passed);
  auto merge = [&](__m128i old, __m128i moved, __m128i lane) {
    __m128i movedMask = _mm_cmpgt_epi32(at, lane);
    __m128i keptMask = _mm_cmpgt_epi32(lane, at);
    __m128i placedMask = _mm_cmpeq_epi32(lane, at);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(moved, movedMask), _mm_and_si128(old, keptMask)),
                        _mm_and_si128(placed, placedMask));
  };
  _mm_store_si128(reinterpret_cast<__m128i*>(next), merge(old0, ahead0, lanes));
  _mm_store_si128(reinterpret_cast<__m128i*>(next + 4),
                  merge(old1, ahead1, _mm_add_epi32(lanes, four)));
  int shift = 8 * passed;
  uint64_t movedBytes = (uint64_t{1} << shift) - 1;
  uint64_t keptBytes = ~movedBytes << 8;
  values = (movedValues & movedBytes) | uint64_t{a} << shift | (values & keptBytes);
  std::memcpy(list, &values, sizeof values);
  return head;
}
#endif

// a, taken from entry 0, goes to where base says; returns the new head. A
// list with tied next positions, which only a damaged stream gives, is
// searched entry by entry.
inline RunHead MoveAhead(uint8_t* list, int32_t* next, uint8_t a, int32_t base, bool tied) {
#ifdef __SSE2__
  if (!tied) return MoveAheadInHead(list, next, a, base);
#else
  (void)tied;
#endif
  MoveAheadFrom(list, next, a, base, 1);
  return {list[0], next[1]};
}

// The list holds the present values in ascending order of their next
// position, so entry 0 is the value at the current position and its run lasts
// until entry 1's next position. While the runs are decoded, the list and
// the next positions in list order are local copies: the block's byte stores
// cannot reach them, and the search for a's new place reads the positions
// one after another rather than through the list. Without kFill the runs are
// decoded and checked alike but not stored: the block is never touched.
template <bool kFill>
int32_t DecodeRuns(DistanceCoder& dc, RangeCoder& rc, uint8_t* block, int32_t maxLength) {
  uint32_t length = DecodeValue(dc, rc, 0, 0);
  if (length == 0) return 0;
  if (length > static_cast<uint32_t>(maxLength)) ThrowDamaged();
  int32_t n = static_cast<int32_t>(length);
  int32_t listLength = DecodeSymbolTable(dc, rc);
  if (listLength == 0) ThrowDamaged();
  dc.listLength = listLength;
  uint8_t list[256 + kHead];
  alignas(16) int32_t next[256 + kHead];
  // Ties, where there are any, last as long as the block.
  bool tied = false;
  for (int32_t k = 0; k < listLength; k++) {
    list[k] = dc.recencyList[k];
    next[k] = dc.lastPositions[list[k]];
    tied |= k > 0 && next[k] == next[k - 1];
  }
  std::fill(list + listLength, list + listLength + kHead, uint8_t{0});
  std::fill(next + listLength, next + listLength + kHead, INT32_MAX);
  RangeDecoder in(rc);
  int32_t i = 0;
  // With one value in the list, its run fills the block.
  RunHead head{list[0], listLength > 1 ? next[1] : n};
  int32_t checkAt = 0;
  while (i < n) {
    if (i >= checkAt) {
      StopIfInterrupted(dc.interrupted);
      checkAt = i + kStopStride;
    }
    uint8_t a = head.value;
    int32_t end = head.end;
    if (end <= i || end > n) ThrowDamaged();
    int flag = i + 1 < end ? 1 : 0;
    if constexpr (kFill) FillRun(block, i, end, n, a);
    i = end;
    // Decoded numbers are below 2^29 and positions at most 2^28, so base +
    // the list length stays far from overflow.
    int32_t base = i + static_cast<int32_t>(DecodeValue(dc, in, a, flag));
    head = MoveAhead(list, next, a, base, tied);
  }
  for (int32_t k = 0; k < listLength; k++) {
    dc.recencyList[k] = list[k];
    dc.lastPositions[list[k]] = next[k];
  }
  return n;
}

}  // namespace

int32_t DecodeSymbols(DistanceCoder& dc, RangeCoder& rc, uint8_t* block, int32_t maxLength) {
  return DecodeRuns<true>(dc, rc, block, maxLength);
}

int32_t SkipSymbols(DistanceCoder& dc, RangeCoder& rc, int32_t maxLength) {
  return DecodeRuns<false>(dc, rc, nullptr, maxLength);
}

}  // namespace zelk
