// The block record of a coded stream: the block length, the block's output
// symbols through the distance coder, and the primary index. The models
// start afresh at every record; a record of length 0 ends the stream.
#ifndef ZELK_CODER_BLOCK_RECORD_H
#define ZELK_CODER_BLOCK_RECORD_H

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

// Decodes the next record: its symbols go to symbols[0..n), at most
// maxLength of them (with symbols null they are decoded and checked alike
// but stored nowhere), and its primary index to *primary. Returns n; 0 ends
// the stream. Throws kDamagedArchive when the record cannot
// come from the encoder or the stream ends inside it.
int32_t DecodeBlockRecord(DistanceCoder& dc, RangeCoder& rc, uint8_t* symbols,
                          int32_t maxLength, int32_t* primary);

}  // namespace zelk

#endif
