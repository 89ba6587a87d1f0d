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
  uint32_t high = 0;   // low + range, the first value above the interval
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

inline void PutCodeByte() {
  putc_unlocked(static_cast<int>(rangeCoder.low >> 24), rangeCoder.file);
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
    PutCodeByte();
    rangeCoder.low <<= 8;
  }
}

// Narrows the interval to [low + cum*range, low + (cum+freq)*range) with range
// already divided by the distribution's total, then renormalises: bytes leave
// while the top bytes of low and high agree; an interval of at most kMinRange
// that straddles a byte boundary is cut to its larger side (the upper one on a
// tie), which is what lets the coder do without a carry.
inline void CodeInterval(uint32_t cum, uint32_t freq) {
  RangeCoder& rc = rangeCoder;
  rc.low += cum * rc.range;
  rc.range *= freq;
  for (;;) {
    rc.high = rc.low + rc.range;
    if ((rc.low ^ rc.high) >= kTopByte) {
      if (rc.range > kMinRange) return;
      uint32_t boundary = rc.high & 0xFF000000u;
      if (rc.high - boundary < boundary - rc.low)
        rc.high = boundary - 1;
      else
        rc.low = boundary;
    }
    do {
      if (rc.direction == kUnpack)
        GetCodeByte();
      else
        PutCodeByte();
      rc.low <<= 8;
      rc.high <<= 8;
    } while ((rc.low ^ rc.high) < kTopByte);
    rc.range = rc.high - rc.low;
    if (rc.range >= kMinRange) return;
  }
}

}  // namespace zelk

#endif
