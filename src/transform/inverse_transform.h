// The block decoder: entropy decoding and the inverse transform.
#ifndef ZELK_TRANSFORM_INVERSE_TRANSFORM_H
#define ZELK_TRANSFORM_INVERSE_TRANSFORM_H

#include <cstdint>
#include <cstdio>

namespace zelk {

// Decodes the next block record of the current stored file and writes the
// restored bytes to out. With out null the block is checked as restoring
// checks it (CheckTransform) but not restored. Returns the block length; 0
// ends the stored file. Throws Failure ("\nDamaged archive") on a corrupt
// record.
int32_t DecodeBlock(uint8_t* block, std::FILE* out);

// Decodes the next block record as DecodeBlock does, with the checks of the
// entropy decoding, but neither stores its symbols nor inverts the transform:
// only the length is wanted. Prints nothing. Returns the block length; 0
// ends the stored file. Damage that only inverting would find goes unseen.
int32_t SkipBlock();

// Restores a block in place: block[0..n) holds the transform output L and p
// (below n) the primary index; on return it holds the block's bytes. link is
// working space of n entries. Throws Failure ("\nDamaged archive") when L and
// p cannot come from a block of n bytes; block and link are then garbage, but
// nothing outside them is written.
void InvertTransform(uint8_t* block, int32_t n, int32_t p, int32_t* link);

// Makes every check that InvertTransform makes, and throws where it throws,
// but restores nothing: block keeps L. Saves the walk that restores the bytes.
void CheckTransform(uint8_t* block, int32_t n, int32_t p, int32_t* link);

}  // namespace zelk

#endif
