#include "coder/interval_log.h"

namespace zelk {

// Low and range stay in registers. Decisions, the common kind, take the
// straight path: their outcomes follow no pattern that a branch could learn,
// so the interval is chosen by a mask. The division by a frequency table's
// total is a multiplication by its reciprocal.
void ReplayChunk(const LogChunk& chunk, RangeCoder& rc) {
  uint32_t low = rc.low;
  uint32_t range = rc.range;
  std::FILE* file = rc.file;
  for (const uint16_t *w = chunk.words, *end = chunk.words + chunk.used; w < end;) {
    uint32_t head = w[0];
    uint32_t cum;
    uint32_t freq;
    if (__builtin_expect(head >= kLogFrequency, 0)) {
      range = DivideByTotal(range, head - kLogFrequency);
      cum = w[1];
      freq = w[2];
      w += 3;
    } else {
      uint32_t p = head & (kLogUpper - 1);
      uint32_t upper = 0u - (head >> 12);
      cum = p & upper;
      freq = p + (((1u << kDecisionBits) - 2 * p) & upper);
      range >>= kDecisionBits;
      w++;
    }
    NarrowInterval(low, range, cum, freq,
                   [file](uint32_t bound) { putc_unlocked(static_cast<int>(bound >> 24), file); });
  }
  rc.low = low;
  rc.range = range;
}

}  // namespace zelk
