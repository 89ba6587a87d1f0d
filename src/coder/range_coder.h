// Carry-less 32-bit range coder. One routine serves both directions: packing
// writes every byte that leaves the top of the registers, unpacking reads one
// archive byte at exactly the same moment, so the decoder consumes exactly the
// bytes the encoder produced and the next entry starts right behind them.
#ifndef ZELK_CODER_RANGE_CODER_H
#define ZELK_CODER_RANGE_CODER_H

#include <cstdint>
#include <cstdio>

#include "driver/working_memory.h"

namespace zelk {

struct RangeCoder {
  uint32_t low = 0;
  uint32_t range = 0;
  uint32_t code = 0;   // unpacking: the last four bytes read, earliest on top
  std::FILE* file = nullptr;
  uint8_t direction = kPack;  // every value but kUnpack writes
  bool started = false;       // unpacking: StartDecoder has run for this entry
  bool pastEnd = false;       // unpacking: a read found the end of the archive
};

inline RangeCoder rangeCoder;

// Intervals narrower than this across a byte boundary are cut at it.
constexpr uint32_t kMinRange = 0x4000;
constexpr uint32_t kTopByte = 1u << 24;

inline void SetCoderStream(uint8_t direction, std::FILE* file) {
  rangeCoder.direction = direction;
  rangeCoder.file = file;
}

inline void ResetCoder() {
  rangeCoder.low = 0;
  rangeCoder.range = 0xFFFFFFFFu;
  rangeCoder.started = false;
  rangeCoder.pastEnd = false;
}

// Writes the top byte of low.
inline void PutCodeByte(uint32_t low) {
  putc_unlocked(static_cast<int>(low >> 24), rangeCoder.file);
}

// At the end of the archive the read gives -1, so code fills with ones.
inline void GetCodeByte() {
  int b = getc_unlocked(rangeCoder.file);
  if (b == EOF) rangeCoder.pastEnd = true;
  rangeCoder.code = (rangeCoder.code << 8) | static_cast<uint32_t>(b);
}

inline void StartDecoder() {
  for (int i = 0; i < 4; i++) GetCodeByte();
  rangeCoder.started = true;
}

inline void FlushCoder() {
  for (int i = 0; i < 4; i++) {
    PutCodeByte(rangeCoder.low);
    rangeCoder.low <<= 8;
  }
}

// Narrows the interval to [low + cum*range, low + (cum+freq)*range) with range
// already divided by the distribution's total, then renormalises: bytes leave
// while the top bytes of low and high agree; an interval of at most kMinRange
// that straddles a byte boundary is cut to its larger side (the upper one on a
// tie), which is what lets the coder do without a carry. The direction is
// fixed at compile time, so neither side tests it per byte.
template <Direction direction>
inline void CodeIntervalIn(uint32_t cum, uint32_t freq) {
  RangeCoder& rc = rangeCoder;
  uint32_t low = rc.low + cum * rc.range;
  uint32_t range = rc.range * freq;
  uint32_t high = low + range;  // the first value above the interval
  // The common case: the top bytes differ and the interval is still wide.
  if ((low ^ high) >= kTopByte && range > kMinRange) {
    rc.low = low;
    rc.range = range;
    return;
  }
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
      if (direction == kUnpack)
        GetCodeByte();
      else
        PutCodeByte(low);
      low <<= 8;
      high <<= 8;
    } while ((low ^ high) < kTopByte);
    range = high - low;
  } while (range < kMinRange);
  rc.low = low;
  rc.range = range;
}

// CodeIntervalIn in the direction that SetCoderStream chose.
inline void CodeInterval(uint32_t cum, uint32_t freq) {
  if (rangeCoder.direction == kUnpack)
    CodeIntervalIn<kUnpack>(cum, freq);
  else
    CodeIntervalIn<kPack>(cum, freq);
}

}  // namespace zelk

#endif
