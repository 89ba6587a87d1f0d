#include "transform/inverse_transform.h"

#include "coder/damage.h"
#include "coder/distance_coder.h"
#include "coder/range_coder.h"
#include "driver/platform.h"
#include "driver/working_memory.h"

namespace zelk {
namespace {

// Blocks up to this length have rows below 2^24, so a row's link and its
// symbol share one 32-bit word and the walk makes one random access per byte.
constexpr int32_t kPackedRows = 1 << 24;

// Row r's link is the row whose symbol follows row r's in the block. Rows are
// handed out per symbol in the order p, 0 .. p-1, p+1 .. n-1: counting the
// primary row first maps it to the row of position 0, the first row of t[0].
// next[c] starts as the first row whose context begins with c. Returns the
// row handed out for p, where the walk starts; the entry of row p is not set.
template <typename Entry>
int32_t HandOutLinks(const uint8_t* symbols, int32_t n, int32_t p, int32_t next[256],
                     Entry entry) {
  int32_t start = next[symbols[p]]++;
  for (int32_t r = 0; r < p; r++) entry(r, next[symbols[r]]++);
  for (int32_t r = p + 1; r < n; r++) entry(r, next[symbols[r]]++);
  return start;
}

// Word r holds row r's link above its symbol.
void InvertPacked(uint8_t* block, int32_t n, int32_t p, uint32_t* word, int32_t next[256]) {
  int32_t j = HandOutLinks(block, n, p, next, [&](int32_t r, int32_t row) {
    word[r] = static_cast<uint32_t>(row) << 8 | block[r];
  });
  block[0] = block[p];
  for (int32_t k = 1; k < n; k++) {
    // The primary row's link is never set: reaching it early means the
    // symbols cannot come from a block of n bytes.
    if (j == p) ThrowDamaged();
    uint32_t w = word[j];
    block[k] = static_cast<uint8_t>(w);
    j = static_cast<int32_t>(w >> 8);
  }
}

// The first byte of a row's context: the largest c whose first row is at or
// below it. Rows are sorted by context, so this is the byte that the row
// linking to it carries, and the walk needs no second random access.
inline uint8_t ContextByte(const int32_t first[256], int32_t row) {
  int c = 0;
  for (int step = 128; step > 0; step >>= 1)
    if (first[c + step] <= row) c += step;
  return static_cast<uint8_t>(c);
}

void InvertLarge(uint8_t* block, int32_t n, int32_t p, int32_t* link, int32_t next[256]) {
  int32_t first[256];
  for (int c = 0; c < 256; c++) first[c] = next[c];
  int32_t j = HandOutLinks(block, n, p, next, [&](int32_t r, int32_t row) { link[r] = row; });
  block[0] = ContextByte(first, j);
  for (int32_t k = 1; k < n; k++) {
    if (j == p) ThrowDamaged();
    j = link[j];
    block[k] = ContextByte(first, j);
  }
}

}  // namespace

void InvertTransform(uint8_t* block, int32_t n, int32_t p, int32_t* link) {
  int32_t next[256] = {};
  for (int32_t r = 0; r < n; r++) next[block[r]]++;
  for (int32_t c = 255, s = n; c >= 0; c--) {
    s -= next[c];
    next[c] = s;
  }
  if (n <= kPackedRows)
    InvertPacked(block, n, p, reinterpret_cast<uint32_t*>(link), next);
  else
    InvertLarge(block, n, p, link, next);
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
