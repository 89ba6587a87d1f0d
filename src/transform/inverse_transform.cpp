#include "transform/inverse_transform.h"

#include <algorithm>
#include <iterator>

#include "coder/damage.h"
#include "coder/distance_coder.h"
#include "coder/range_coder.h"
#include "driver/platform.h"
#include "driver/working_memory.h"

namespace zelk {
namespace {

// Blocks up to this length have rows below 2^24, so a row number and a
// symbol share one 32-bit word.
constexpr int32_t kPackedRows = 1 << 24;
constexpr uint32_t kRowMask = kPackedRows - 1;

// Row r's link T(r) is the row whose symbol follows row r's in the block.
// Rows are handed out per symbol in the order p, 0 .. p-1, p+1 .. n-1:
// counting the primary row first maps it to the row of position 0, the first
// row of t[0]. next[c] starts as the first row whose context begins with c.
// Calls entry(r, T(r)) in that order and returns T(p), where the walk starts.
template <typename Entry>
int32_t HandOutLinks(const uint8_t* symbols, int32_t n, int32_t p, int32_t next[256],
                     Entry entry) {
  int32_t start = next[symbols[p]]++;
  entry(p, start);
  for (int32_t r = 0; r < p; r++) entry(r, next[symbols[r]]++);
  for (int32_t r = p + 1; r < n; r++) entry(r, next[symbols[r]]++);
  return start;
}

// The first byte of a row's context: the largest c whose first row is at or
// below it. Rows are sorted by context, so this is the symbol of the row that
// links to it, and the walk learns it without a second random access.
inline uint8_t ContextByte(const int32_t first[256], int32_t row) {
  int c = 0;
  for (int step = 128; step > 0; step >>= 1)
    if (first[c + step] <= row) c += step;
  return static_cast<uint8_t>(c);
}

// Pair classes (c1 << 8 | c2): the rows x whose context begins with c1 and
// whose symbol is c2. T maps each class, in row order, onto consecutive rows
// of c2's bucket, except the primary row, which T sends to the bucket's first
// row; so T(x) comes from one counter per class.
int32_t pairNext[1 << 16];

// Word r holds T(T(r)) below row r's symbol, and the symbol of T(r) is the
// context byte of T(T(r)): each random access restores two bytes.
void InvertPacked(uint8_t* block, int32_t n, int32_t p, uint32_t* word, const int32_t first[257]) {
  std::fill(std::begin(pairNext), std::end(pairNext), 0);
  for (int c = 0; c < 256; c++)
    for (int32_t x = first[c]; x < first[c + 1]; x++) pairNext[c << 8 | block[x]]++;
  // Class (c1, c2) starts after the rows of c2's bucket taken by the classes
  // below c1, and after the primary row where it carries c2 and comes later.
  uint8_t primarySymbol = block[p];
  uint8_t primaryContext = ContextByte(first, p);
  for (int c2 = 0; c2 < 256; c2++) {
    int32_t s = first[c2];
    for (int c1 = 0; c1 < 256; c1++) {
      int32_t count = pairNext[c1 << 8 | c2];
      pairNext[c1 << 8 | c2] = s + (c2 == primarySymbol && c1 <= primaryContext ? 1 : 0);
      s += count;
    }
  }
  int32_t next[256];
  std::copy(first, first + 256, next);
  int32_t start = first[primarySymbol];
  HandOutLinks(block, n, p, next, [&](int32_t r, int32_t x) {
    int32_t twoOn = x == p ? start : pairNext[block[r] << 8 | block[x]]++;
    word[r] = static_cast<uint32_t>(twoOn) | uint32_t{block[r]} << 24;
  });

  // Row j is the row of position k - 1 and carries t[k]. The walk never meets
  // the primary row (position n - 1) or comes back to the start before its
  // end; where it does, the symbols are no block's: T has a shorter cycle.
  block[0] = primarySymbol;
  int32_t j = start;
  int32_t k = 1;
  for (; k + 1 < n; k += 2) {
    if (j == p) ThrowDamaged();
    uint32_t w = word[j];
    j = static_cast<int32_t>(w & kRowMask);
    block[k] = static_cast<uint8_t>(w >> 24);
    block[k + 1] = ContextByte(first, j);
    if (j == start) ThrowDamaged();
  }
  if (k < n) {
    if (j == p) ThrowDamaged();
    block[k] = static_cast<uint8_t>(word[j] >> 24);
  }
}

void InvertLarge(uint8_t* block, int32_t n, int32_t p, int32_t* link, const int32_t first[257]) {
  int32_t next[256];
  std::copy(first, first + 256, next);
  int32_t j = HandOutLinks(block, n, p, next, [&](int32_t r, int32_t row) { link[r] = row; });
  block[0] = ContextByte(first, j);
  for (int32_t k = 1; k < n; k++) {
    // The primary row's link leads back to the start: reaching it early
    // means the symbols cannot come from a block of n bytes.
    if (j == p) ThrowDamaged();
    j = link[j];
    block[k] = ContextByte(first, j);
  }
}

}  // namespace

void InvertTransform(uint8_t* block, int32_t n, int32_t p, int32_t* link) {
  // first[c]: the first row whose context begins with c; first[256] = n.
  int32_t first[257] = {};
  for (int32_t r = 0; r < n; r++) first[block[r]]++;
  first[256] = n;
  for (int32_t c = 255, s = n; c >= 0; c--) {
    s -= first[c];
    first[c] = s;
  }
  if (n <= kPackedRows)
    InvertPacked(block, n, p, reinterpret_cast<uint32_t*>(link), first);
  else
    InvertLarge(block, n, p, link, first);
}

int32_t DecodeBlock(uint8_t* block, std::FILE* out) {
  ResetModels();
  if (!rangeCoder.started) StartDecoder();
  int32_t n = DecodeSymbols(block, workingMemory.blockSize);
  if (n == 0) return 0;
  uint32_t primary = DecodeValue(0, 0);
  if (rangeCoder.pastEnd || primary >= static_cast<uint32_t>(n)) ThrowDamaged();
  ShowProgress('H');
  InvertTransform(block, n, static_cast<int32_t>(primary), workingMemory.suffixArray);
  if (out) std::fwrite(block, 1, static_cast<size_t>(n), out);
  return n;
}

}  // namespace zelk
