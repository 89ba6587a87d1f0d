#include "transform/inverse_transform.h"

#include <algorithm>

#include "coder/damage.h"
#include "coder/distance_coder.h"
#include "coder/range_coder.h"
#include "driver/platform.h"
#include "driver/working_memory.h"

namespace zelk {

// Row r's link is the row whose symbol follows row r's in the block. Rows are
// handed out per symbol in the order p, 0 .. p-1, p+1 .. n-1: counting the
// primary row first maps it to the row of position 0, the first row of t[0].
int32_t DecodeBlock(uint8_t* block, std::FILE* out) {
  ResetModels();
  if (!rangeCoder.started) StartDecoder();
  int32_t n = DecodeSymbols(block, workingMemory.blockSize);
  if (n == 0) return 0;
  uint32_t primary = DecodeValue(0, 0);
  if (rangeCoder.pastEnd || primary >= static_cast<uint32_t>(n)) ThrowDamaged();
  int32_t p = static_cast<int32_t>(primary);

  int32_t next[256] = {};
  for (int32_t r = 0; r < n; r++) next[block[r]]++;
  for (int32_t c = 255, s = n; c >= 0; c--) {
    s -= next[c];
    next[c] = s;
  }
  ShowProgress('H');

  int32_t* link = workingMemory.suffixArray;
  int32_t j = next[block[p]]++;
  for (int32_t r = 0; r < n; r++)
    if (r != p) link[r] = next[block[r]]++;

  if (out) putc_unlocked(block[p], out);
  for (int32_t k = 1; k < n; k++) {
    // The primary row's link is never set: reaching it early means the
    // symbols cannot come from a block of n bytes.
    if (j == p) ThrowDamaged();
    if (out) putc_unlocked(block[j], out);
    j = link[j];
  }
  return n;
}

}  // namespace zelk
