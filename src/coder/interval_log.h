// A block record's coder intervals, held back while the stream's range coder
// is busy with the blocks before it. The models restart at every block and
// only the coder's low and range run on from block to block, so a block can
// be modelled anywhere; only its intervals must reach the coder in order.
//
// The log takes the calls of a RangeEncoder and keeps them in chunks that
// its owner hands out. Whenever the log needs room it asks its owner, who
// answers with a chunk or, once the block's turn has come, with the coder
// itself: the log then codes what it holds and sends the rest straight on.
#ifndef ZELK_CODER_INTERVAL_LOG_H
#define ZELK_CODER_INTERVAL_LOG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "coder/range_coder.h"

namespace zelk {

constexpr size_t kLogChunkWords = 32 << 10;

struct LogChunk {
  LogChunk* next = nullptr;
  size_t used = 0;
  uint16_t words[kLogChunkWords];
};

class IntervalLog {
 public:
  // The coder, or else a chunk to log into.
  struct Room {
    RangeCoder* coder;
    LogChunk* chunk;
  };
  using Extend = std::function<Room()>;
  using Release = std::function<void(LogChunk*)>;

  IntervalLog(Extend extend, Release release)
      : extend_(std::move(extend)), release_(std::move(release)) {}
  IntervalLog(const IntervalLog&) = delete;
  IntervalLog& operator=(const IntervalLog&) = delete;
  ~IntervalLog() {
    while (first_) {
      LogChunk* next = first_->next;
      release_(first_);
      first_ = next;
    }
  }

  void Decision(uint32_t cum, uint32_t freq) {
    if (coder_) return RangeEncoder{*coder_}.Decision(cum, freq);
    if (used_ + 1 > kLogChunkWords && !Grow()) return RangeEncoder{*coder_}.Decision(cum, freq);
    // cum is 0 (the lower outcome) or the probability p, freq then 4096 - p.
    last_->words[used_++] = static_cast<uint16_t>(cum != 0 ? kUpper | cum : freq);
  }

  void Frequency(uint32_t cum, uint32_t freq, uint32_t total) {
    if (coder_) return RangeEncoder{*coder_}.Frequency(cum, freq, total);
    if (used_ + 3 > kLogChunkWords && !Grow())
      return RangeEncoder{*coder_}.Frequency(cum, freq, total);
    uint16_t* w = last_->words + used_;
    w[0] = static_cast<uint16_t>(kFrequency | total);
    w[1] = static_cast<uint16_t>(cum);
    w[2] = static_cast<uint16_t>(freq);
    used_ += 3;
  }

  // The coder the intervals go to since the block's turn came; null while
  // they are logged.
  RangeCoder* coder() const { return coder_; }

  // Codes the logged intervals into rc, handing each chunk back; later
  // intervals go straight to rc.
  void Drain(RangeCoder& rc) {
    if (last_) last_->used = used_;
    while (first_) {
      LogChunk* chunk = first_;
      Replay(chunk->words, chunk->used, rc);
      first_ = chunk->next;
      release_(chunk);
    }
    last_ = nullptr;
    used_ = kLogChunkWords;
    coder_ = &rc;
  }

 private:
  // Frequency symbols take three words, the first tagged; a decision takes
  // one, tagged when it is the upper outcome.
  static constexpr uint16_t kFrequency = 0x8000;
  static constexpr uint16_t kUpper = 0x1000;

  // Asks for room: false when the coder came, which has then taken the log.
  bool Grow() {
    Room room = extend_();
    if (room.coder) {
      Drain(*room.coder);
      return false;
    }
    if (last_) {
      last_->used = used_;
      last_->next = room.chunk;
    } else {
      first_ = room.chunk;
    }
    last_ = room.chunk;
    last_->next = nullptr;
    used_ = 0;
    return true;
  }

  // Codes words[0..count) into rc, with low and range in registers.
  // Decisions, the common kind, take the straight path: their outcomes
  // follow no pattern that a branch could learn, so the interval is chosen
  // by a mask. The division by a frequency table's total is a
  // multiplication by its reciprocal.
  static void Replay(const uint16_t* words, size_t count, RangeCoder& rc) {
    uint32_t low = rc.low;
    uint32_t range = rc.range;
    std::FILE* file = rc.file;
    for (const uint16_t *w = words, *end = words + count; w < end;) {
      uint32_t head = w[0];
      uint32_t cum;
      uint32_t freq;
      if (__builtin_expect(head >= kFrequency, 0)) {
        range = DivideByTotal(range, head - kFrequency);
        cum = w[1];
        freq = w[2];
        w += 3;
      } else {
        uint32_t p = head & (kUpper - 1);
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

  Extend extend_;
  Release release_;
  LogChunk* first_ = nullptr;
  LogChunk* last_ = nullptr;
  size_t used_ = kLogChunkWords;  // in the last chunk; full while there is none
  RangeCoder* coder_ = nullptr;
};

}  // namespace zelk

#endif
