// The block decoder: entropy decoding and the inverse transform.
#ifndef ZELK_TRANSFORM_INVERSE_TRANSFORM_H
#define ZELK_TRANSFORM_INVERSE_TRANSFORM_H

#include <cstdint>
#include <cstdio>

namespace zelk {

// Decodes the next block record of the current stored file and writes the
// restored bytes to out (null decodes without writing). Returns the block
// length; 0 ends the stored file. Throws Failure ("\nDamaged archive") on a
// corrupt record.
int32_t DecodeBlock(uint8_t* block, std::FILE* out);

}  // namespace zelk

#endif
