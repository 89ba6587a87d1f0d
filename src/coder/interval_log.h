// A block record's coder intervals, held back while the stream's range coder
// is busy with the blocks before it. The models restart at every block and
// only the coder's low and range run on from block to block, so a block can
// be modelled anywhere; only its intervals must reach the coder in order.
//
// The log takes the calls of a RangeEncoder and keeps them in chunks that
// its owner hands out. Whenever the log needs room it asks its owner, who
// answers with a chunk, and once the block's turn has come with the coder
// too: the log then codes what it holds, and goes on in the chunk or, when
// there is none, sends the rest straight on. The owner may also take the
// chunks logged so far, to code them elsewhere while the log goes on, and
// a log that codes straight may be asked to look again for a chunk: its
// owner may since have a worker to code the chunks.
#ifndef ZELK_CODER_INTERVAL_LOG_H
#define ZELK_CODER_INTERVAL_LOG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "coder/range_coder.h"

namespace zelk {

constexpr size_t kLogChunkWords = 32 << 10;

// Frequency symbols take three words, the first tagged; a decision takes
// one, tagged when it is the upper outcome.
constexpr uint16_t kLogFrequency = 0x8000;
constexpr uint16_t kLogUpper = 0x1000;

struct LogChunk {
  LogChunk* next = nullptr;
  size_t used = 0;
  uint16_t words[kLogChunkWords];
};

// Codes the intervals logged in chunk into rc.
void ReplayChunk(const LogChunk& chunk, RangeCoder& rc);

// About the chunks that the log of a block record takes, from the n
// distances that the record codes (negative ones are not coded): for
// sharing out the chunks of logs still to grow.
size_t EstimateLogChunks(const int32_t* distance, int32_t n);

class IntervalLog {
 public:
  // The coder once the block's turn has come, and a chunk to log into
  // unless there is none to spare.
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

  void Decision(uint32_t p, bool upper) {
    if (coder_) return RangeEncoder{*coder_}.Decision(p, upper);
    if (used_ + 1 > kLogChunkWords && !Grow()) return RangeEncoder{*coder_}.Decision(p, upper);
    last_->words[used_++] = static_cast<uint16_t>(p | (upper ? kLogUpper : 0));
  }

  void Frequency(uint32_t cum, uint32_t freq, uint32_t total) {
    if (coder_) return RangeEncoder{*coder_}.Frequency(cum, freq, total);
    if (used_ + 3 > kLogChunkWords && !Grow())
      return RangeEncoder{*coder_}.Frequency(cum, freq, total);
    uint16_t* w = last_->words + used_;
    w[0] = static_cast<uint16_t>(kLogFrequency | total);
    w[1] = static_cast<uint16_t>(cum);
    w[2] = static_cast<uint16_t>(freq);
    used_ += 3;
  }

  // The coder the intervals go to since the block's turn came; null while
  // they are logged.
  RangeCoder* coder() const { return coder_; }

  // While the intervals go straight to the coder, asks the owner for room
  // again, and logs once more if it answers with a chunk: for a caller that
  // codes long stretches straight, between them. The coder once the log
  // goes on straight, null when it logs.
  RangeCoder* LookAgain() {
    if (!coder_) return nullptr;
    Room room = extend_();
    if (!room.chunk) {
      coder_ = room.coder;
      return coder_;
    }
    coder_ = nullptr;
    first_ = last_ = room.chunk;
    last_->next = nullptr;
    used_ = 0;
    return nullptr;
  }

  // Hands over the chunks logged so far, in order, linked by next; the log
  // goes on in the chunk its owner answers with next. Null when it holds
  // none. For the owner's extend, or once the record is complete.
  LogChunk* TakeChunks() {
    if (last_) last_->used = used_;
    LogChunk* taken = first_;
    first_ = nullptr;
    last_ = nullptr;
    used_ = kLogChunkWords;
    return taken;
  }

  // Where the next word goes in the last chunk, and that chunk's end; both
  // null while there is none. For a LocalLog.
  uint16_t* cursor() const { return last_ ? last_->words + used_ : nullptr; }
  uint16_t* end() const { return last_ ? last_->words + kLogChunkWords : nullptr; }
  void set_cursor(uint16_t* cursor) {
    if (last_) used_ = static_cast<size_t>(cursor - last_->words);
  }

  // Codes the logged intervals into rc; later intervals go straight to rc.
  void Drain(RangeCoder& rc) {
    Replay(rc);
    coder_ = &rc;
  }

 private:
  // Codes the logged intervals into rc, handing each chunk back.
  void Replay(RangeCoder& rc) {
    if (last_) last_->used = used_;
    while (first_) {
      LogChunk* chunk = first_;
      ReplayChunk(*chunk, rc);
      first_ = chunk->next;
      release_(chunk);
    }
    last_ = nullptr;
    used_ = kLogChunkWords;
  }

  // Asks for room: false when the coder came without a chunk, and has then
  // taken the log.
  bool Grow() {
    Room room = extend_();
    if (room.coder && !room.chunk) {
      Drain(*room.coder);
      return false;
    }
    if (room.coder) Replay(*room.coder);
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

  Extend extend_;
  Release release_;
  LogChunk* first_ = nullptr;
  LogChunk* last_ = nullptr;
  size_t used_ = kLogChunkWords;  // in the last chunk; full while there is none
  RangeCoder* coder_ = nullptr;
};

// A log's cursor held in registers over a stretch of numbers; an interval
// that does not fit in the chunk goes through the log, which grows it or
// sends it straight on. The log is not used beside it while it lives.
class LocalLog {
 public:
  explicit LocalLog(IntervalLog& log) : log_(log), next_(log.cursor()), end_(log.end()) {}
  ~LocalLog() { log_.set_cursor(next_); }
  LocalLog(const LocalLog&) = delete;
  LocalLog& operator=(const LocalLog&) = delete;

  void MakeRoom() {}

  void Decision(uint32_t p, bool upper) {
    if (__builtin_expect(end_ - next_ < 1, 0)) return SlowDecision(p, upper);
    *next_++ = static_cast<uint16_t>(p | (upper ? kLogUpper : 0));
  }

  void Frequency(uint32_t cum, uint32_t freq, uint32_t total) {
    if (__builtin_expect(end_ - next_ < 3, 0)) return SlowFrequency(cum, freq, total);
    next_[0] = static_cast<uint16_t>(kLogFrequency | total);
    next_[1] = static_cast<uint16_t>(cum);
    next_[2] = static_cast<uint16_t>(freq);
    next_ += 3;
  }

 private:
  __attribute__((noinline)) void SlowDecision(uint32_t p, bool upper) {
    log_.set_cursor(next_);
    log_.Decision(p, upper);
    Reload();
  }
  __attribute__((noinline)) void SlowFrequency(uint32_t cum, uint32_t freq, uint32_t total) {
    log_.set_cursor(next_);
    log_.Frequency(cum, freq, total);
    Reload();
  }
  // Once the log codes straight, every interval goes through it.
  void Reload() {
    if (log_.coder()) {
      next_ = end_ = nullptr;
      return;
    }
    next_ = log_.cursor();
    end_ = log_.end();
  }

  IntervalLog& log_;
  uint16_t* next_;
  uint16_t* end_;
};

}  // namespace zelk

#endif
