// Distance coding of the transform output: for every byte value its first
// position, and at the end of every run the distance to the value's next
// occurrence less the number of distinct values in between.
#ifndef ZELK_CODER_DISTANCE_CODER_H
#define ZELK_CODER_DISTANCE_CODER_H

#include <cstdint>

#include "coder/number_coder.h"

namespace zelk {

constexpr int kLengthStates = 28;

struct SymbolModel {
  int32_t firstPosition;
  uint8_t lengthState;
  FreqTable ownTable;
  ProbabilityArray ownProbabilities;
};

struct DistanceCoder {
  SymbolModel symbolModels[256];
  FreqTable contextTables[2][kLengthStates];
  ProbabilityArray contextProbabilities[2][kLengthStates];
  int32_t lastPositions[256];
  int32_t workingPosition;
  int32_t workingLimit;
  int32_t* distance;  // the per-position values D, in the suffix array's memory
  int32_t listLength;
  int32_t workingIndex;
  NumberModel numberModel;
  uint8_t recencyList[256];
  int32_t previousSymbol;
  int32_t position;
  int32_t blockLength;
  uint8_t* symbolBuffer;
};

inline DistanceCoder distanceCoder;

void ResetModels();
void EncodeValue(uint32_t v, int c, int f);
uint32_t DecodeValue(int c, int f);

// Begins a block of n symbols and codes n. The distance array is the suffix
// array: AddSymbol writes entry `position` and at most one entry below it.
void StartBlock(int32_t* distanceArray, int32_t n);
void AddSymbol(uint8_t a);
void FinishBlock();

// Decodes one block's symbols into block[0..n) and returns n (0 ends the
// stored file). Throws Failure ("\nDamaged archive") on a corrupt stream; it
// never writes past maxLength bytes of block.
int32_t DecodeSymbols(uint8_t* block, int32_t maxLength);

}  // namespace zelk

#endif
