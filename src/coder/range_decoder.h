// The unpacking side of the range coder with its registers on loan: a
// RangeDecoder copies low, range, code and its place in the byte window out
// of its RangeCoder when it is made and writes them back when it goes, so
// that a loop decoding many numbers keeps them in registers rather than in
// the coder's record.
#ifndef ZELK_CODER_RANGE_DECODER_H
#define ZELK_CODER_RANGE_DECODER_H

#include <cstddef>
#include <cstdint>

#include "platform/failures.h"
#include "coder/range_coder.h"

namespace zelk {

// Symbols of a frequency table: the numbers 0 to 7.
constexpr int kFrequencySymbols = 8;

// While a decoder lives, its coder is not used by anything else. It keeps
// the code as its offset from low: the decisions compare that offset, and
// their chain of dependent steps is shorter without the subtraction.
class RangeDecoder {
 public:
  explicit RangeDecoder(RangeCoder& rc)
      : rc_(rc),
        registers_{rc.low, rc.range, rc.code - rc.low},
        next_(rc.window->next),
        limit_(rc.window->limit) {}
  ~RangeDecoder() {
    if (next_ > limit_) {
      rc_.pastEnd = true;
      next_ = limit_;
    }
    rc_.low = registers_.low;
    rc_.range = registers_.range;
    rc_.code = registers_.low + registers_.offset;
    rc_.window->next = next_;
  }
  RangeDecoder(const RangeDecoder&) = delete;
  RangeDecoder& operator=(const RangeDecoder&) = delete;

  // Runs before each number, whose intervals then take their bytes without
  // a look at the window's limit. Past the archive's end they take ones, and
  // the coder notes the end here or when the decoder goes.
  void MakeRoom() {
    if (__builtin_expect(limit_ - next_ >= static_cast<ptrdiff_t>(ByteWindow::kRoom), 1)) return;
    rc_.window->next = next_;
    if (!zelk::MakeRoom(*rc_.window, rc_.file)) rc_.pastEnd = true;
    next_ = rc_.window->next;
    limit_ = rc_.window->limit;
  }

  // Decodes a decision whose lower outcome has probability p in 4096ths;
  // true for the upper outcome. The lower outcome keeps [0, p) of the
  // scaled range, the upper one [p, 4096). Both outcomes' registers are
  // worked out before the comparison, which then only selects: the outcome
  // follows no pattern a branch could learn, and the selection is the one
  // step that waits for the product.
  bool Decision(uint32_t p) {
    Registers& r = registers_;
    uint32_t scaled = r.range >> kDecisionBits;
    uint32_t bound = scaled * p;
    uint32_t upperLow = r.low + bound;
    uint32_t upperOffset = r.offset - bound;
    uint32_t upperRange = (scaled << kDecisionBits) - bound;
    bool upper = SelectOutcome(bound, upperLow, upperOffset, upperRange);
    Renormalise();
    return upper;
  }

  // Decodes a frequency symbol s from 1 to 8 whose interval is [ends[s - 1],
  // ends[s]) of the total ends[8], which the caller also passes as total
  // from where it has it sooner; ends ascend from ends[0] = 0. The
  // cumulative count that the code points at is never divided out: symbol
  // s lies at or above it exactly when ends[s - 1] times the scaled range
  // is at most the code's offset. Throws kDamagedArchive when
  // the offset lies past the total, which the encoder never leaves.
  int FrequencySymbol(const uint16_t (&ends)[kFrequencySymbols + 1], uint32_t total) {
    Registers& r = registers_;
    uint32_t scaled = DivideByTotal(r.range, total);
    if (r.offset >= total * scaled) ThrowDamaged();
    int s = 1;
    for (int c = 1; c < kFrequencySymbols; c++) s += r.offset >= ends[c] * scaled ? 1 : 0;
    uint32_t cum = uint32_t{ends[s - 1]} * scaled;
    r.low += cum;
    r.offset -= cum;
    r.range = static_cast<uint32_t>(ends[s] - ends[s - 1]) * scaled;
    Renormalise();
    return s;
  }

 private:
  struct Registers {
    uint32_t low;
    uint32_t range;
    uint32_t offset;  // code - low
  };

  // Takes the upper outcome's registers when the offset is at or above
  // bound, the lower one's (low and offset kept, range bound) otherwise;
  // true for the upper outcome.
  bool SelectOutcome(uint32_t bound, uint32_t upperLow, uint32_t upperOffset,
                     uint32_t upperRange) {
    Registers& r = registers_;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Conditional moves: compilers turn the same selection in C++ into
    // branches or longer mask chains.
    // The registers go through locals: asm operands naming the record's
    // fields would keep it in memory.
    uint32_t low = r.low;
    uint32_t offset = r.offset;
    uint32_t range = upperRange;
    bool upper;
    __asm__("cmpl %[bound], %[offset]\n\t"
            "cmovael %[upperLow], %[low]\n\t"
            "cmovael %[upperOffset], %[offset]\n\t"
            "cmovbl %[bound], %[range]"
            : [low] "+r"(low), [offset] "+r"(offset), [range] "+r"(range), "=@ccae"(upper)
            : [bound] "r"(bound), [upperLow] "r"(upperLow), [upperOffset] "r"(upperOffset));
    r = {low, range, offset};
    return upper;
#else
    uint32_t lower = 0u - static_cast<uint32_t>(r.offset < bound);
    r.low = upperLow ^ ((upperLow ^ r.low) & lower);
    r.offset = upperOffset ^ ((upperOffset ^ r.offset) & lower);
    r.range = upperRange ^ ((upperRange ^ bound) & lower);
    return lower == 0;
#endif
  }

  // Inline, bytes and all: a call in the decoding loops would keep the
  // registers in memory. Only the refill of the window is a call.
  void Renormalise() {
    Registers& r = registers_;
    uint32_t high = r.low + r.range;
    if (__builtin_expect((r.low ^ high) >= kTopByte && r.range > kMinRange, 1)) return;
    uint32_t code = r.low + r.offset;
    zelk::Renormalise(r.low, r.range,
                      [this, &code](uint32_t) { code = code << 8 | TakeCodeByte(); });
    r.offset = code - r.low;
  }

  // MakeRoom has made room for the number's bytes, so the loops decoding it
  // hold no call that would keep the registers in memory.
  uint32_t TakeCodeByte() { return *next_++; }

  RangeCoder& rc_;
  Registers registers_;
  const uint8_t* next_;
  const uint8_t* limit_;
};

}  // namespace zelk

#endif
