#include "coder/number_coder.h"

#include <gtest/gtest.h>

#include <random>

#include "coder/coded_stream.h"
#include "coder/distance_coder.h"

namespace zelk {
namespace {

// Codes (value, context byte, flag) triples as one stream and decodes them
// back with the same contexts.
struct Coded {
  uint32_t value;
  int context;
  int flag;
};

// The models are left in dc as the last number left them.
std::vector<uint8_t> EncodeAll(DistanceCoder& dc, const std::vector<Coded>& numbers) {
  test::EncodedBytes out;
  ResetModels(dc);
  for (const Coded& c : numbers) EncodeValue(dc, out.encoder(), c.value, c.context, c.flag);
  FlushCoder(out.coder());
  return out.Bytes();
}

void ExpectDecodesTo(const std::vector<uint8_t>& bytes, const std::vector<Coded>& numbers) {
  test::DecodedBytes in(bytes);
  DistanceCoder dc;
  ResetModels(dc);
  StartDecoder(in.coder());
  for (size_t i = 0; i < numbers.size(); i++)
    ASSERT_EQ(DecodeValue(dc, in.coder(), numbers[i].context, numbers[i].flag), numbers[i].value)
        << "number " << i;
  EXPECT_TRUE(in.Rest().empty());
}

TEST(NumberCoder, BitLengthsOfTheEdgeValues) {
  struct Case {
    uint32_t v;
    uint8_t length;
  } cases[] = {{0, 0}, {1, 1}, {7, 3}, {8, 4}, {1u << 28, 29}};
  for (const Case& c : cases) {
    test::EncodedBytes out;
    DistanceCoder dc;
    ResetModels(dc);
    SelectContexts(dc, 0, 0);
    EXPECT_EQ(EncodeNumber(dc.numberModel, out.encoder(), c.v), c.length) << c.v;
  }
}

TEST(NumberCoder, EdgeValuesRoundTrip) {
  std::vector<Coded> numbers;
  for (uint32_t v : {0u, 7u, 8u, 1u << 28, 0u, (1u << 28) - 1, 15u, 16u})
    numbers.push_back({v, 0, 0});
  DistanceCoder dc;
  ExpectDecodesTo(EncodeAll(dc, numbers), numbers);
}

// A dense sweep over values, byte contexts and flags, interleaved so that the
// length states and tables of many contexts move at once.
TEST(NumberCoder, DenseSweepOfValuesAndContextsRoundTrips) {
  std::mt19937 rng(7);
  std::vector<Coded> numbers;
  for (uint32_t v = 0; v < 4096; v++) numbers.push_back({v, static_cast<int>(v % 256), static_cast<int>(v & 1)});
  for (int i = 0; i < 20000; i++) {
    int length = static_cast<int>(rng() % 29);
    uint32_t v = length == 0 ? 0 : (1u << (length - 1)) | (static_cast<uint32_t>(rng()) & ((1u << (length - 1)) - 1));
    numbers.push_back({v, static_cast<int>(rng() % 256), static_cast<int>(rng() % 2)});
  }
  DistanceCoder dc;
  ExpectDecodesTo(EncodeAll(dc, numbers), numbers);
}

TEST(NumberCoder, UpdateFreqHalvesOnceTheTotalReaches4096) {
  FreqTable table;
  InitFreqTables(&table, 1);
  table.f[0] = 4090;
  table.f[1] = 4083;  // counts 2..8 stay 1
  UpdateFreq(table, 2, 12);  // increment 3: symbol 2 becomes 4, total 4093
  EXPECT_EQ(table.f[0], 4093);
  UpdateFreq(table, 1, 12);  // total 4096: halve, rounding up
  EXPECT_EQ(table.f[1], (4083 + 3 + 1) / 2);
  EXPECT_EQ(table.f[2], 2);
  EXPECT_EQ(table.f[3], 1);
  int sum = 0;
  for (int s = 1; s <= 8; s++) sum += table.f[s];
  EXPECT_EQ(table.f[0], sum);
}

TEST(NumberCoder, SymbolTableIncrementGrowsWithItsTotal) {
  FreqTable table;
  InitFreqTables(&table, 1);
  UpdateFreq(table, 4, 7);
  EXPECT_EQ(table.f[4], 1 + 3);
  table.f[0] = 1280;
  UpdateFreq(table, 4, 7);
  EXPECT_EQ(table.f[4], 4 + 3 + 10);
}

// The adaptation moves a probability by the distance to its target shifted
// right, the shift of p itself towards 0: every probability, both outcomes,
// each rate the models use.
TEST(NumberCoder, AdaptationStepsByTheShiftedDistance) {
  for (int shift : {kContextProbShift, kSymbolProbShift, kBitRowShift}) {
    for (int p = 0; p <= kProbOne; p++) {
      auto q = static_cast<Probability>(p);
      EXPECT_EQ(number_coding::Adapted(q, false, shift), p + ((kProbOne - p) >> shift)) << p;
      EXPECT_EQ(number_coding::Adapted(q, true, shift), p - (p >> shift)) << p;
    }
  }
}

// Long one-sided runs must never give either outcome a zero-width interval.
TEST(NumberCoder, ProbabilitiesStayStrictlyInsideUnderOneSidedRuns) {
  // (2^28 - 1 is the longest number a context can see again and again.)
  for (uint32_t v : {0u, (1u << 28) - 1}) {
    std::vector<Coded> numbers(20000, Coded{v, 3, 1});
    DistanceCoder dc;
    std::vector<uint8_t> bytes = EncodeAll(dc, numbers);
    for (const auto* probs : {dc.contextProbabilities[1][0], dc.symbolModels[3].ownProbabilities}) {
      for (int k = 0; k < kPrefixPlaces; k++) {
        EXPECT_GT(probs[k], 0);
        EXPECT_LT(probs[k], kProbOne);
      }
    }
    for (const auto& row : dc.numberModel.bitRows)
      for (Probability q : row) {
        EXPECT_GT(q, 0);
        EXPECT_LT(q, kProbOne);
      }
    ExpectDecodesTo(bytes, numbers);
  }
}

}  // namespace
}  // namespace zelk
