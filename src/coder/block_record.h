// The block record of a coded stream: the block length, the block's output
// symbols through the distance coder, and the primary index. The models
// start afresh at every record; a record of length 0 ends the stream.
#ifndef ZELK_CODER_BLOCK_RECORD_H
#define ZELK_CODER_BLOCK_RECORD_H

#include <algorithm>
#include <cstdint>

#include "coder/distance_coder.h"
#include "coder/range_coder.h"

namespace zelk {

// Codes the record of a block of n symbols that went through a SymbolSink of
// dc since StartBlock, with its primary index; n = 0 codes the end record.
template <typename Out>
void EncodeBlockRecord(DistanceCoder& dc, Out& out, int32_t n, int32_t primary) {
  ResetModels(dc);
  EncodeValue(dc, out, static_cast<uint32_t>(n), 0, 0);
  if (n == 0) return;
  FinishBlock(dc, out);
  EncodeValue(dc, out, static_cast<uint32_t>(primary), 0, 0);
}

// A block record coded while the transform of its block is still under
// way, for a transform that works out its distances from the front of the
// output on: once every value present has its first position, the record's
// start can be coded, and each distance once it is final. The transform
// calls Begin, then Advance as the final distances reach further; Advance
// codes a short stretch at a time, so that the caller can see to other
// work in between. Both run on the transform's own thread and may throw as
// coding does.
class RecordTrail {
 public:
  // Codes the record's length and its symbol table: every value of the
  // block has its first position, and the distances of positions [0, final)
  // are final.
  virtual void Begin(int32_t final) = 0;
  // Codes a stretch of the distances from where the record stands towards
  // final, which never moves back; false when none is left to code there.
  virtual bool Advance(int32_t final) = 0;

 protected:
  ~RecordTrail() = default;
};

// A RecordTrail into out; Finish codes the record whole, or its rest when
// the transform began it.
template <typename Out>
class TrailingRecord final : public RecordTrail {
 public:
  TrailingRecord(DistanceCoder& dc, Out& out) : dc_(dc), out_(out) {}

  void Begin(int32_t final) override {
    // Before the first interval, which may ask for the estimate of final.
    final_ = final;
    begun_ = true;
    ResetModels(dc_);
    EncodeValue(dc_, out_, static_cast<uint32_t>(dc_.blockLength), 0, 0);
    CodeSymbolTable(dc_, out_);
  }

  bool Advance(int32_t final) override {
    final_ = final;
    int32_t to = std::min(final, coded_ + kSlice);
    if (to <= coded_) return false;
    flag_ = CodeDistances(dc_, out_, coded_, to, flag_);
    coded_ = to;
    return true;
  }

  // The block of n symbols went through dc since StartBlock, and its
  // distances are all final.
  void Finish(int32_t n, int32_t primary) {
    final_ = n;
    if (!begun_) return EncodeBlockRecord(dc_, out_, n, primary);
    CodeDistances(dc_, out_, coded_, n, flag_);
    coded_ = n;
    EncodeValue(dc_, out_, static_cast<uint32_t>(primary), 0, 0);
  }

  // The distances final so far, from the front of the block: all of them
  // but while the transform still works them out. For an estimate of the
  // record's size while it is coded: only these may be read.
  int32_t final() const { return begun_ ? final_ : dc_.blockLength; }

 private:
  // About a tenth of a millisecond of coding.
  static constexpr int32_t kSlice = 1 << 13;

  DistanceCoder& dc_;
  Out& out_;
  bool begun_ = false;
  int32_t final_ = 0;
  int32_t coded_ = 0;
  int flag_ = 0;
};

// Decodes the next record: its symbols go to symbols[0..n), at most
// maxLength of them (with symbols null they are decoded and checked alike
// but stored nowhere), and its primary index to *primary. Returns n; 0 ends
// the stream. Throws kDamagedArchive when the record cannot
// come from the encoder or the stream ends inside it.
int32_t DecodeBlockRecord(DistanceCoder& dc, RangeCoder& rc, uint8_t* symbols,
                          int32_t maxLength, int32_t* primary);

}  // namespace zelk

#endif
