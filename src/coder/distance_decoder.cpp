#include <cstring>

#include "coder/damage.h"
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
// output are mostly a few bytes long: one 16-byte store covers them where
// the block has room, and the bytes it writes past the run belong to the
// runs that follow.
inline void FillRun(uint8_t* block, int32_t from, int32_t to, int32_t n, uint8_t a) {
  constexpr int32_t kStore = 16;
  uint8_t pattern[kStore];
  std::memset(pattern, a, kStore);
  if (to - from <= kStore && from + kStore <= n) {
    std::memcpy(block + from, pattern, kStore);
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
  uint8_t list[256];
  int32_t next[256];
  for (int32_t k = 0; k < listLength; k++) {
    list[k] = dc.recencyList[k];
    next[k] = dc.lastPositions[list[k]];
  }
  RangeDecoder in(rc);
  int32_t i = 0;
  while (i < n) {
    uint8_t a = list[0];
    int32_t end = listLength > 1 ? next[1] : n;
    if (end <= i || end > n) ThrowDamaged();
    int flag = i + 1 < end ? 1 : 0;
    if constexpr (kFill) FillRun(block, i, end, n, a);
    i = end;
    // Decoded numbers are below 2^29 and positions at most 2^28, so base + m stays
    // far from overflow.
    int32_t base = i + static_cast<int32_t>(DecodeValue(dc, in, a, flag));
    // Entries go ahead of a while their next position is below base + m.
    // Next positions ascend along the list, so that holds for a prefix of it
    // and the last entry of a group of four answers for the whole group.
    int32_t m = 1;
    while (m + 3 < listLength && next[m + 3] < base + m + 3) {
      std::memmove(list + m - 1, list + m, 4);
      std::memmove(next + m - 1, next + m, 4 * sizeof(int32_t));
      m += 4;
    }
    while (m < listLength && next[m] < base + m) {
      list[m - 1] = list[m];
      next[m - 1] = next[m];
      m++;
    }
    list[m - 1] = a;
    next[m - 1] = base + m - 1;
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
