// The forward block-sorting transform and its coding.
#ifndef ZELK_TRANSFORM_FORWARD_TRANSFORM_H
#define ZELK_TRANSFORM_FORWARD_TRANSFORM_H

#include <cstdint>

namespace zelk {

// Transforms and codes the block t[0..n) (n from 0 to the block size); t is
// workingMemory.blockStart. n = 0 codes the end of the stored file and
// flushes the range coder.
void EncodeBlock(uint8_t* t, int32_t n);

}  // namespace zelk

#endif
