#include "coder/interval_log.h"

#include <algorithm>

namespace zelk {
namespace {

// An interval shifts out at most four bytes: it leaves a range of at least
// 2, a cut keeps at least half of a range below kMinRange, and each byte
// multiplies it by 256, so a second round of the renormalisation ends it.
// The words are replayed in slices whose bytes fit a buffer on the stack.
constexpr size_t kMaxBytesPerInterval = 4;
constexpr size_t kSliceWords = 4096;

// A decision's cum and freq by its word: the lower outcome of probability p
// is [0, p), the upper one (tagged) [p, 4096). Two loads that do not wait
// for the coder take fewer instructions than working them out.
struct DecisionIntervals {
  uint16_t cum[2 * kLogUpper];
  uint16_t freq[2 * kLogUpper];
  constexpr DecisionIntervals() : cum(), freq() {
    for (uint32_t p = 0; p < kLogUpper; p++) {
      cum[p] = 0;
      freq[p] = static_cast<uint16_t>(p);
      cum[kLogUpper | p] = static_cast<uint16_t>(p);
      freq[kLogUpper | p] = static_cast<uint16_t>((1u << kDecisionBits) - p);
    }
  }
};
constexpr DecisionIntervals kDecisionIntervals;

}  // namespace

// Low and range stay in registers, and the bytes collect in a buffer that
// goes to the file in one write per slice. The division by a frequency
// table's total is a multiplication by its reciprocal.
void ReplayChunk(const LogChunk& chunk, RangeCoder& rc) {
  uint32_t low = rc.low;
  uint32_t range = rc.range;
  uint8_t bytes[kSliceWords * kMaxBytesPerInterval];
  const uint16_t* end = chunk.words + chunk.used;
  for (const uint16_t* w = chunk.words; w < end;) {
    uint8_t* out = bytes;
    for (const uint16_t* sliceEnd = std::min(w + kSliceWords, end); w < sliceEnd;) {
      uint32_t head = w[0];
      uint32_t cum;
      uint32_t freq;
      if (__builtin_expect(head >= kLogFrequency, 0)) {
        range = DivideByTotal(range, head - kLogFrequency);
        cum = w[1];
        freq = w[2];
        w += 3;
      } else {
        cum = kDecisionIntervals.cum[head];
        freq = kDecisionIntervals.freq[head];
        range >>= kDecisionBits;
        w++;
      }
      NarrowInterval(low, range, cum, freq,
                     [&out](uint32_t bound) { *out++ = static_cast<uint8_t>(bound >> 24); });
    }
    std::fwrite(bytes, 1, static_cast<size_t>(out - bytes), rc.file);
  }
  rc.low = low;
  rc.range = range;
}

size_t EstimateLogChunks(const int32_t* distance, int32_t n) {
  // A number of bit length b > 3 takes b - 2 prefix decisions and b - 1
  // bits; a shorter one a decision and a frequency symbol of three words.
  // Without branches: most distances are -1 inside runs, at random.
  uint64_t words = 0;
  for (int32_t j = 0; j < n; j++) {
    int32_t v = distance[j];
    uint32_t length = 32 - static_cast<uint32_t>(__builtin_clz(static_cast<uint32_t>(v) | 1));
    uint32_t cost = length > 3 ? 2 * length - 3 : 4;
    words += v >= 0 ? cost : 0;
  }
  return static_cast<size_t>(words / kLogChunkWords + 1);
}

}  // namespace zelk
