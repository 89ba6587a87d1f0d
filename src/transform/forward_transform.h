// The forward block-sorting transform and its coding.
#ifndef ZELK_TRANSFORM_FORWARD_TRANSFORM_H
#define ZELK_TRANSFORM_FORWARD_TRANSFORM_H

#include <cstdint>

namespace zelk {

// Transforms and codes the block t[0..n) (n from 0 to the block size); t is
// workingMemory.blockStart. n = 0 codes the end of the stored file and
// flushes the range coder.
void EncodeBlock(uint8_t* t, int32_t n);

// The transform of t[0..n), n >= 1, t being workingMemory.blockStart: passes
// the n output symbols in order to AddSymbol and returns the primary index.
// The block's bytes are left as they are; the spare byte t[n] is not.
int32_t TransformBlock(uint8_t* t, int32_t n);

// How a block is sorted: by comparison, falling back to the worst-case sort
// when the comparison sort exceeds its work or nesting limit (kAuto), or
// always by one of the two. Both give the same order.
enum class SortRoute { kAuto, kAlwaysFallback, kNeverFallback };
void SetSortRoute(SortRoute route);

}  // namespace zelk

#endif
