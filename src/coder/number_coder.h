// Adaptive number coder: a unary bit-length prefix of two-way decisions, then
// a frequency symbol for numbers below 8 or the bits below the leading one.
// Every adaptive quantity is a pair, one part shared by a context and one
// owned by the byte value being coded; the distance coder selects the pair.
// The coding routines are inline so that each direction's loop compiles into
// its callers with the range coder's direction fixed.
#ifndef ZELK_CODER_NUMBER_CODER_H
#define ZELK_CODER_NUMBER_CODER_H

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/failures.h"
#include "coder/range_coder.h"
#include "coder/range_decoder.h"

namespace zelk {

constexpr int kProbBits = 12;
constexpr uint16_t kProbOne = 1 << kProbBits;  // probabilities are in 1/4096
constexpr uint16_t kProbHalf = kProbOne / 2;
constexpr int kPrefixPlaces = 32;
constexpr int kBitRows = 28;
constexpr int kMaxBitLength = 29;  // numbers are at most 2^28
constexpr int kBitRowShift = 8;
constexpr int kSmallNumbers = kFrequencySymbols;  // numbers below 8 are frequency symbols

// Probability of the lower outcome: stop in the prefix, bit 0 in a bit row.
using Probability = uint16_t;
using ProbabilityArray = Probability[kPrefixPlaces];

// Entry 0 is the total, entries 1 to 8 the counts of the numbers 0 to 7.
struct FreqTable {
  uint16_t f[9];
};

// Adaptation rates: the shifts by which the context's and the symbol's own
// prefix probabilities and frequency tables move after each number. Fixed,
// so that the updates shift by constants.
constexpr int kContextProbShift = 6;
constexpr int kSymbolProbShift = 3;
constexpr int kContextFreqShift = 12;
constexpr int kSymbolFreqShift = 7;

struct NumberModel {
  Probability bitRows[kBitRows][kPrefixPlaces];
  int32_t counter;
  uint16_t sum;
  FreqTable* contextTable;
  FreqTable* symbolTable;
  Probability* contextProbabilities;
  Probability* symbolProbabilities;
};

// A row of probabilities at one half and a frequency table with every count
// at 1, as the models start: resets copy them whole, a few stores each,
// where a loop over the entries would take one step per entry.
struct HalfRow {
  ProbabilityArray p;
};
constexpr HalfRow MakeHalfRow() {
  HalfRow row{};
  for (Probability& p : row.p) p = kProbHalf;
  return row;
}
inline constexpr HalfRow kHalfRow = MakeHalfRow();
inline constexpr FreqTable kFreshFreqTable = {{kSmallNumbers, 1, 1, 1, 1, 1, 1, 1, 1}};
static_assert(kSmallNumbers == 8, "the fresh table lists one count per small number");

// n rows of kPrefixPlaces probabilities from start, and n tables.
void FillProbabilities(Probability* start, int n);
void InitFreqTables(FreqTable* start, int n);
// Fills all bit rows with probability one half.
void ResetBitRows(NumberModel& model);

// Halves the counts, rounding up so that none reaches 0, and sums them into
// the total. Out of line: it runs at most once in tens of updates, and
// inline its code would sit among the decoding loop's hot paths.
__attribute__((cold, noinline)) void HalveCounts(FreqTable& table);

// Halving keeps the total below 4096.
inline void UpdateFreq(FreqTable& table, int s, int shift) {
  uint16_t inc = static_cast<uint16_t>((table.f[0] >> shift) + 3);
  table.f[s] = static_cast<uint16_t>(table.f[s] + inc);
  table.f[0] = static_cast<uint16_t>(table.f[0] + inc);
  if (table.f[0] >= kProbOne) HalveCounts(table);
}

namespace number_coding {

inline uint8_t BitLength(uint32_t v) {
  return v == 0 ? 0 : static_cast<uint8_t>(32 - __builtin_clz(v));
}

// All ones for the upper outcome, zero for the lower: the selections below
// are masks, because the outcomes of bit rows follow no pattern that a
// branch predictor could learn.
inline uint32_t UpperMask(bool upper) { return 0u - static_cast<uint32_t>(upper); }

// The probability after an outcome: towards 4096 after the lower one, towards
// 0 after the upper one, by 1/2^shift of the distance, rounded towards 0.
// After the upper one the step is taken from 2^shift - 1 rather than 0: the
// shift of the negative distance then rounds as the shift of p does, and
// both outcomes share one subtraction and one shift.
inline Probability Adapted(Probability p, bool upper, int shift) {
  uint32_t towardsZero = (1u << shift) - 1;
  uint32_t target = kProbOne ^ ((kProbOne ^ towardsZero) & UpperMask(upper));
  int32_t step = (static_cast<int32_t>(target) - p) >> shift;
  return static_cast<Probability>(p + step);
}

static_assert(kProbBits == kDecisionBits, "decisions scale the range by their probabilities' unit");

// Place k of the length prefix, mixing the context and symbol probabilities.
inline Probability MixedPrefix(const NumberModel& m, int k) {
  return static_cast<Probability>((m.contextProbabilities[k] + m.symbolProbabilities[k]) >> 1);
}

inline void AdaptPrefix(NumberModel& m, int k, bool upper) {
  m.contextProbabilities[k] = Adapted(m.contextProbabilities[k], upper, kContextProbShift);
  m.symbolProbabilities[k] = Adapted(m.symbolProbabilities[k], upper, kSymbolProbShift);
}

inline uint16_t Count(const NumberModel& m, int s) {
  return static_cast<uint16_t>(m.contextTable->f[s] + m.symbolTable->f[s]);
}

// ends[s] = cum(s) + count(s) of the two tables, from ends[0] = 0 to the
// total at ends[8]: 16-bit sums, since totals stay below 2^13.
inline void CumulativeCounts(const FreqTable& context, const FreqTable& own,
                             uint16_t (&ends)[kSmallNumbers + 1]) {
  ends[0] = 0;
#ifdef __SSE2__
  // The counts of symbols 1 to 8 fill one vector; three shifted additions
  // sum them up.
  auto row = [](const FreqTable& table) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.f + 1));
  };
  __m128i counts = _mm_add_epi16(row(context), row(own));
  counts = _mm_add_epi16(counts, _mm_slli_si128(counts, 2));
  counts = _mm_add_epi16(counts, _mm_slli_si128(counts, 4));
  counts = _mm_add_epi16(counts, _mm_slli_si128(counts, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ends + 1), counts);
#else
  for (int c = 1; c <= kSmallNumbers; c++)
    ends[c] = static_cast<uint16_t>(ends[c - 1] + context.f[c] + own.f[c]);
#endif
}

inline void CumulativeCounts(const NumberModel& m, uint16_t (&ends)[kSmallNumbers + 1]) {
  CumulativeCounts(*m.contextTable, *m.symbolTable, ends);
}

inline void AdaptFreq(NumberModel& m, int s) {
  UpdateFreq(*m.contextTable, s, kContextFreqShift);
  UpdateFreq(*m.symbolTable, s, kSymbolFreqShift);
}

}  // namespace number_coding

// The tables that a number is coded with: the shared ones of its context
// and the own ones of the byte value it is coded for.
struct NumberTables {
  FreqTable& contextTable;
  FreqTable& symbolTable;
  Probability* contextProbabilities;
  Probability* symbolProbabilities;
};

// Codes v (at most 2^28) into out with the bit rows and the given tables, and
// returns its bit length. Out takes decisions as a probability and an
// outcome, and frequency symbols (see RangeEncoder). Always inline: coding
// loops then keep the tables and the coder's registers in registers across
// numbers.
template <typename Out>
__attribute__((always_inline)) inline uint8_t EncodeNumber(
    Probability (&bitRows)[kBitRows][kPrefixPlaces], NumberTables tables, Out& out, uint32_t v) {
  using namespace number_coding;
  Probability* context = tables.contextProbabilities;
  Probability* own = tables.symbolProbabilities;
  uint8_t length = BitLength(v);
  // The prefix: a continue decision (the upper outcome) at every place
  // before the stop, a stop (the lower one) at place length - 3, or at place
  // 0 for the small numbers. The outcome is known here, so each adaptation
  // is the step of its outcome alone.
  auto place = [&](int k, bool upper) __attribute__((always_inline)) {
    Probability pc = context[k];
    Probability ps = own[k];
    out.Decision(static_cast<uint32_t>(pc + ps) >> 1, upper);
    if (upper) {
      context[k] = static_cast<Probability>(pc - (pc >> kContextProbShift));
      own[k] = static_cast<Probability>(ps - (ps >> kSymbolProbShift));
    } else {
      context[k] = static_cast<Probability>(pc + ((kProbOne - pc) >> kContextProbShift));
      own[k] = static_cast<Probability>(ps + ((kProbOne - ps) >> kSymbolProbShift));
    }
  };
  if (length <= 3) {
    place(0, false);
    int s = static_cast<int>(v) + 1;
    uint16_t ends[kSmallNumbers + 1];
    CumulativeCounts(tables.contextTable, tables.symbolTable, ends);
    out.Frequency(ends[s - 1], static_cast<uint32_t>(ends[s] - ends[s - 1]),
                  static_cast<uint32_t>(tables.contextTable.f[0] + tables.symbolTable.f[0]));
    UpdateFreq(tables.contextTable, s, kContextFreqShift);
    UpdateFreq(tables.symbolTable, s, kSymbolFreqShift);
    return length;
  }
  int stopPlace = length - 3;
  for (int k = 0; k < stopPlace; k++) place(k, true);
  place(stopPlace, false);
  // The bits below the leading one, lowest first.
  Probability* row = bitRows[stopPlace];
  uint32_t bits = v;
  for (Probability* q = row; q < row + length - 1; q++) {
    bool bit = bits & 1;
    bits >>= 1;
    Probability p = *q;
    out.Decision(p, bit);
    *q = Adapted(p, bit, kBitRowShift);
  }
  return length;
}

// EncodeNumber with the tables that the model has selected.
template <typename Out>
__attribute__((always_inline)) inline uint8_t EncodeNumber(NumberModel& m, Out& out, uint32_t v) {
  return EncodeNumber(m.bitRows,
                      NumberTables{*m.contextTable, *m.symbolTable, m.contextProbabilities,
                                   m.symbolProbabilities},
                      out, v);
}

// Decodes a number into v and returns its bit length. Throws
// kDamagedArchive when the stream cannot come from the encoder.
// Always inline: a call would take the decoder's address and so move its
// registers into memory.
__attribute__((always_inline)) inline uint8_t DecodeNumber(NumberModel& m, RangeDecoder& in,
                                                           uint32_t& v) {
  using namespace number_coding;
  in.MakeRoom();
  int length = 3;
  int k = 0;
  while (in.Decision(MixedPrefix(m, k))) {
    AdaptPrefix(m, k, true);
    // A valid stream stops by bit length 29; a longer prefix would index
    // past the bit rows.
    if (length == kMaxBitLength) ThrowDamaged();
    k++;
    length++;
  }
  AdaptPrefix(m, k, false);
  if (length == 3) {
    uint16_t ends[kSmallNumbers + 1];
    CumulativeCounts(m, ends);
    // The tables keep their totals in entry 0: two loads give the total the
    // division needs, where the cumulative counts' vector would take longer.
    int s = in.FrequencySymbol(ends, Count(m, 0));
    AdaptFreq(m, s);
    v = static_cast<uint32_t>(s - 1);
    // By a table: BitLength tests for 0, and 0 is no exception here.
    static constexpr uint8_t kSmallLengths[kSmallNumbers] = {0, 1, 2, 2, 3, 3, 3, 3};
    return kSmallLengths[v];
  }
  Probability* row = m.bitRows[length - 3];
  // The bits below the leading one, lowest first. Each joins bits through
  // the mask of its outcome, which its adaptation computes as well; v's
  // leading one is where place ends.
  uint32_t bits = 0;
  uint32_t place = 1;
  for (Probability* p = row; p < row + length - 1; p++) {
    bool bit = in.Decision(*p);
    *p = Adapted(*p, bit, kBitRowShift);
    bits |= place & UpperMask(bit);
    place += place;
  }
  v = bits | place;
  return static_cast<uint8_t>(length);
}

}  // namespace zelk

#endif
