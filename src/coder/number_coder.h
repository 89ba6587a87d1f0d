// Adaptive number coder: a unary bit-length prefix of two-way decisions, then
// a frequency symbol for numbers below 8 or the bits below the leading one.
// Every adaptive quantity is a pair, one part shared by a context and one
// owned by the byte value being coded; the distance coder selects the pair.
#ifndef ZELK_CODER_NUMBER_CODER_H
#define ZELK_CODER_NUMBER_CODER_H

#include <cstdint>

namespace zelk {

constexpr int kProbBits = 12;
constexpr uint16_t kProbOne = 1 << kProbBits;  // probabilities are in 1/4096
constexpr uint16_t kProbHalf = kProbOne / 2;
constexpr int kPrefixPlaces = 32;
constexpr int kBitRows = 28;
constexpr int kMaxBitLength = 29;  // numbers are at most 2^28
constexpr int kBitRowShift = 8;

// Probability of the lower outcome: stop in the prefix, bit 0 in a bit row.
using Probability = uint16_t;
using ProbabilityArray = Probability[kPrefixPlaces];

// Entry 0 is the total, entries 1 to 8 the counts of the numbers 0 to 7.
struct FreqTable {
  uint16_t f[9];
};

struct NumberModel {
  uint8_t shifts[4];  // context prefix, symbol prefix, context table, symbol table
  Probability bitRows[kBitRows][kPrefixPlaces];
  int32_t counter;
  uint16_t sum;
  FreqTable* contextTable;
  FreqTable* symbolTable;
  Probability* contextProbabilities;
  Probability* symbolProbabilities;
};

void FillProbabilities(Probability* start, int n);
void InitFreqTables(FreqTable* start, int n);
void SetNumberShifts(NumberModel& model, uint8_t contextProb, uint8_t symbolProb,
                     uint8_t contextFreq, uint8_t symbolFreq);
void UpdateFreq(FreqTable& table, int s, int shift);

// Codes v (at most 2^28) and returns its bit length.
uint8_t EncodeNumber(NumberModel& model, uint32_t v);
// Decodes a number into v and returns its bit length. Throws Failure
// ("\nDamaged archive") when the stream cannot come from the encoder.
uint8_t DecodeNumber(NumberModel& model, uint32_t& v);

}  // namespace zelk

#endif
