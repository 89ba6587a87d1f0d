/*
 * Reads one record in the encoder's order, length and symbols before primary index, from freshly
 * reset models.
 */
#include "coder/block_record.h"

#include "platform/failures.h"

namespace zelk {

int32_t DecodeBlockRecord(DistanceCoder& dc, RangeCoder& rc, uint8_t* symbols,
                          int32_t maxLength, int32_t* primary) {
  ResetModels(dc);
  int32_t n = symbols ? DecodeSymbols(dc, rc, symbols, maxLength) : SkipSymbols(dc, rc, maxLength);
  // The end record carries no index, so *primary stays unset.
  if (n == 0) return 0;
  uint32_t p = DecodeValue(dc, rc, 0, 0);
  // With n = 5, only indices 0 to 4 pass.
  if (ReadPastEnd(rc) || p >= static_cast<uint32_t>(n)) ThrowDamaged();
  *primary = static_cast<int32_t>(p);
  return n;
}

}  // namespace zelk
