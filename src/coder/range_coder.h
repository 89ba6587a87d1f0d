// Carry-less 32-bit range coder. One routine serves both directions: packing
// writes every byte that leaves the top of the registers, unpacking reads one
// archive byte at exactly the same moment, so the decoder consumes exactly the
// bytes the encoder produced and the next entry starts right behind them.
#ifndef ZELK_CODER_RANGE_CODER_H
#define ZELK_CODER_RANGE_CODER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "coder/byte_window.h"
#include "platform/file_handle.h"

namespace zelk {

enum Direction : uint8_t { kPack = 1, kUnpack = 2 };

// One coder per stream in work; the caller binds it to its file.
struct RangeCoder {
  uint32_t low = 0;
  uint32_t range = 0;
  uint32_t code = 0;   // unpacking: the last four bytes read, earliest on top
  std::FILE* file = nullptr;
  uint8_t direction = kPack;  // every value but kUnpack writes
  bool pastEnd = false;       // unpacking: a read found the end of the archive
  std::unique_ptr<ByteWindow> window;  // unpacking: the archive's bytes read ahead
};

// Intervals narrower than this across a byte boundary are cut at it.
constexpr uint32_t kMinRange = 0x4000;
constexpr uint32_t kTopByte = 1u << 24;

// Scaling of the range before an interval is coded: by 2^12 for a decision,
// by the table's total for a frequency symbol.
constexpr int kDecisionBits = 12;

// Totals of the frequency tables stay below 2^13.
constexpr uint32_t kMaxTotal = 1 << 13;

// Unpacking reads the file only through the coder from here on.
inline void SetCoderStream(RangeCoder& rc, uint8_t direction, std::FILE* file) {
  rc.direction = direction;
  rc.file = file;
  if (direction != kUnpack) return;
  if (!rc.window) rc.window.reset(new ByteWindow);
  ClearWindow(*rc.window);
}

// The archive's next byte, or EOF at its end: the coded stream's bytes and
// the entry framing around them alike.
inline int TakeArchiveByte(RangeCoder& rc) { return TakeByte(*rc.window, rc.file); }

inline void ResetCoder(RangeCoder& rc) {
  rc.low = 0;
  rc.range = 0xFFFFFFFFu;
  rc.pastEnd = false;
}

// Writes the top byte of low.
inline void PutCodeByte(RangeCoder& rc, uint32_t low) {
  PutByte(static_cast<int>(low >> 24), rc.file);
}

// The coded stream's next byte. At the end of the archive the read gives -1,
// which fills code with ones, and the coder notes it.
inline uint32_t TakeCodeByte(RangeCoder& rc) {
  int b = TakeArchiveByte(rc);
  if (b == EOF) rc.pastEnd = true;
  return static_cast<uint32_t>(b);
}

inline void GetCodeByte(RangeCoder& rc) { rc.code = (rc.code << 8) | TakeCodeByte(rc); }

// Reads the stream's first four bytes; runs once per stream, before its
// first block record is decoded.
inline void StartDecoder(RangeCoder& rc) {
  for (int i = 0; i < 4; i++) GetCodeByte(rc);
}

// Whether a read found the end of the file: the stream was cut short.
inline bool ReadPastEnd(const RangeCoder& rc) { return rc.pastEnd; }

inline void FlushCoder(RangeCoder& rc) {
  for (int i = 0; i < 4; i++) {
    PutCodeByte(rc, rc.low);
    rc.low <<= 8;
  }
}

// Renormalises the interval [low, low + range) just narrowed: bytes leave
// while the top bytes of low and high agree (step(low) is called for each,
// before low moves on); an interval of at most kMinRange that straddles a
// byte boundary is cut to its larger side (the upper one on a tie), which is
// what lets the coder do without a carry. On registers, so that callers
// coding many intervals in a row keep them there.
template <typename Step>
inline void Renormalise(uint32_t& lowBound, uint32_t& rangeWidth, Step step) {
  uint32_t low = lowBound;
  uint32_t range = rangeWidth;
  uint32_t high = low + range;  // the first value above the interval
  // The common case: the top bytes differ and the interval is still wide.
  if ((low ^ high) >= kTopByte && range > kMinRange) return;
  // From here on range is at most kMinRange whenever the top bytes differ.
  do {
    if ((low ^ high) >= kTopByte) {
      uint32_t boundary = high & 0xFF000000u;
      if (high - boundary < boundary - low)
        high = boundary - 1;
      else
        low = boundary;
    }
    do {
      step(low);
      low <<= 8;
      high <<= 8;
    } while ((low ^ high) < kTopByte);
    range = high - low;
  } while (range < kMinRange);
  lowBound = low;
  rangeWidth = range;
}

// Narrows the interval [low, low + range) to [low + cum*range, low +
// (cum+freq)*range) with range already divided by the distribution's total,
// then renormalises.
template <typename Step>
inline void NarrowInterval(uint32_t& lowBound, uint32_t& rangeWidth, uint32_t cum, uint32_t freq,
                           Step step) {
  lowBound += cum * rangeWidth;
  rangeWidth *= freq;
  Renormalise(lowBound, rangeWidth, step);
}

// Narrows the interval by a decision of probability p (in 4096ths) for its
// lower outcome: the lower outcome keeps [0, p) of the range scaled by 2^12,
// the upper one [p, 4096). This is NarrowInterval's (0, p) and (p, 4096 - p)
// with one product instead of two: the upper outcome's width, the scaled
// range's whole less the product, is the same modulo 2^32.
template <typename Step>
inline void NarrowDecision(uint32_t& lowBound, uint32_t& rangeWidth, uint32_t p, bool upper,
                           Step step) {
  uint32_t scaled = rangeWidth >> kDecisionBits;
  uint32_t bound = scaled * p;
  uint32_t upperRange = (scaled << kDecisionBits) - bound;
  lowBound += bound & (0u - static_cast<uint32_t>(upper));
  rangeWidth = upper ? upperRange : bound;
  Renormalise(lowBound, rangeWidth, step);
}

// NarrowInterval on the coder's stream. The direction is fixed at compile
// time, so neither side tests it per byte.
template <Direction direction>
inline void CodeIntervalIn(RangeCoder& rc, uint32_t cum, uint32_t freq) {
  uint32_t low = rc.low;
  uint32_t range = rc.range;
  NarrowInterval(low, range, cum, freq, [&rc](uint32_t bound) {
    if (direction == kUnpack)
      GetCodeByte(rc);
    else
      PutCodeByte(rc, bound);
  });
  rc.low = low;
  rc.range = range;
}

// CodeIntervalIn in the direction that SetCoderStream chose.
inline void CodeInterval(RangeCoder& rc, uint32_t cum, uint32_t freq) {
  if (rc.direction == kUnpack)
    CodeIntervalIn<kUnpack>(rc, cum, freq);
  else
    CodeIntervalIn<kPack>(rc, cum, freq);
}


namespace range_coding {

// ceil(2^64 / d) for 2 <= d < kMaxTotal: for every 32-bit x, the high word of
// x * reciprocal[d] is floor(x / d), since x / d and the next integer are at
// least 1/d > 2^-32 apart.
struct Reciprocals {
  uint64_t of[kMaxTotal];
  constexpr Reciprocals() : of() {
    for (uint32_t d = 2; d < kMaxTotal; d++) of[d] = UINT64_MAX / d + 1;
  }
};
inline constexpr Reciprocals kReciprocals;

}  // namespace range_coding

// range / total, total from 2 to kMaxTotal - 1, by a multiplication.
inline uint32_t DivideByTotal(uint32_t range, uint32_t total) {
  unsigned __int128 product = static_cast<unsigned __int128>(range) * range_coding::kReciprocals.of[total];
  return static_cast<uint32_t>(product >> 64);
}

// The packing side of the coder as the number coder feeds it: a decision of
// probability p for its lower outcome and the outcome, or a frequency symbol
// [cum, cum + freq) of a table's total. Other consumers of intervals (the
// interval log, LocalEncoder) offer the same two calls.
struct RangeEncoder {
  RangeCoder& rc;
  void Decision(uint32_t p, bool upper) {
    NarrowDecision(rc.low, rc.range, p, upper, [this](uint32_t bound) { PutCodeByte(rc, bound); });
  }
  void Frequency(uint32_t cum, uint32_t freq, uint32_t total) {
    rc.range = DivideByTotal(rc.range, total);
    CodeIntervalIn<kPack>(rc, cum, freq);
  }
};

// Bytes that a LocalEncoder collects before they go to the file in one write.
struct EncoderBuffer {
  static constexpr size_t kBytes = size_t{1} << 14;
  // The most that one number shifts out, with room to spare: at most 57
  // intervals of at most 4 bytes each.
  static constexpr size_t kRoom = 256;
  uint8_t bytes[kBytes];
};

// RangeEncoder with the coder's registers on loan: low and range are copied
// out of the coder when it is made and written back when it goes, and the
// bytes collect in a buffer apart that goes to the file in whole writes. A
// loop coding many numbers so keeps the registers in registers and holds no
// call but the write of a full buffer, before a number: the byte stores of a
// file's buffer could reach anything in memory, and a call in the middle of
// a number would take the registers that its intervals work in. While it
// lives, its coder is not used by anything else.
class LocalEncoder {
 public:
  LocalEncoder(RangeCoder& rc, EncoderBuffer& buffer)
      : rc_(rc),
        low_(rc.low),
        range_(rc.range),
        start_(buffer.bytes),
        next_(buffer.bytes),
        last_(buffer.bytes + EncoderBuffer::kBytes - EncoderBuffer::kRoom) {}
  ~LocalEncoder() {
    Write();
    rc_.low = low_;
    rc_.range = range_;
  }
  LocalEncoder(const LocalEncoder&) = delete;
  LocalEncoder& operator=(const LocalEncoder&) = delete;

  // Runs before each number: its intervals then store their bytes without a
  // look at the buffer's end.
  void MakeRoom() {
    if (__builtin_expect(next_ > last_, 0)) Write();
  }

  void Decision(uint32_t p, bool upper) {
    NarrowDecision(low_, range_, p, upper, [this](uint32_t bound) { Put(bound); });
  }
  void Frequency(uint32_t cum, uint32_t freq, uint32_t total) {
    range_ = DivideByTotal(range_, total);
    NarrowInterval(low_, range_, cum, freq, [this](uint32_t bound) { Put(bound); });
  }

 private:
  void Put(uint32_t bound) { *next_++ = static_cast<uint8_t>(bound >> 24); }

  __attribute__((noinline)) void Write() {
    std::fwrite(start_, 1, static_cast<size_t>(next_ - start_), rc_.file);
    next_ = start_;
  }

  RangeCoder& rc_;
  uint32_t low_;
  uint32_t range_;
  uint8_t* start_;
  uint8_t* next_;
  uint8_t* last_;  // the last place where a number is sure to find room
};

}  // namespace zelk

#endif
