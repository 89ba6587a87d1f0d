#include "coder/range_coder.h"

#include <gtest/gtest.h>

#include "coder/coded_steps.h"
#include "coder/coded_stream.h"
#include "coder/range_decoder.h"

namespace zelk {
namespace {

using test::CodeSteps;
using test::EncodedBytes;
using test::RandomSteps;
using test::Step;

TEST(RangeCoder, FlushRightAfterResetWritesFourZeroBytes) {
  EncodedBytes out;
  FlushCoder(out.coder());
  EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// Each case sets the registers, narrows by CodeInterval(0, 1) with the range
// given, and checks the bytes shifted out and the registers left behind.
struct RenormCase {
  const char* name;
  uint32_t low, range;
  std::vector<uint8_t> shifted;
  uint32_t lowAfter, rangeAfter;
};

class Renormalisation : public ::testing::TestWithParam<RenormCase> {};

TEST_P(Renormalisation, ShiftsAndCutsAsTheBoundaryRulesSay) {
  const RenormCase& c = GetParam();
  EncodedBytes out;
  RangeCoder& rc = out.coder();
  rc.low = c.low;
  rc.range = c.range;
  CodeInterval(rc, 0, 1);
  EXPECT_EQ(out.Bytes(), c.shifted);
  EXPECT_EQ(rc.low, c.lowAfter);
  EXPECT_EQ(rc.range, c.rangeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Renormalisation,
    ::testing::Values(
        // 0x4000 across a boundary, equal halves: the upper part is kept.
        RenormCase{"EqualPartsKeepUpper", 0x00FFE000, 0x4000, {0x01, 0x00}, 0, 0x20000000},
        // high exactly on the boundary: the lower part is kept, high = t - 1.
        RenormCase{"HighOnBoundaryKeepsLower", 0x00FFC000, 0x4000, {0x00, 0xFF}, 0xC0000000,
                   0x3FFF0000},
        // More of the interval above the boundary than below.
        RenormCase{"LargerUpperPart", 0x00FFF000, 0x4000, {0x01, 0x00}, 0, 0x30000000},
        // 0x4000 reached after a shift ends the renormalisation uncut.
        RenormCase{"ExactMinimumAfterShift", 0x55AAFFE0, 0x40, {0x55}, 0xAAFFE000, 0x4000},
        // Wide enough across the boundary: nothing moves.
        RenormCase{"WideStraddleUntouched", 0x00FFE000, 0x4001, {}, 0x00FFE000, 0x4001}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The decoder repeats the encoder's steps, so it must stop reading exactly
// where the encoder's bytes end, whatever follows them.
TEST(RangeCoder, DecoderReadsExactlyTheBytesTheEncoderWrote) {
  std::vector<std::pair<uint32_t, uint32_t>> intervals;
  uint32_t seed = 12345;
  for (int i = 0; i < 5000; i++) {
    seed = seed * 1103515245 + 12345;
    uint32_t freq = 1 + (seed >> 20) % 4095;
    uint32_t cum = (seed >> 8) % (4096 - freq + 1);
    intervals.emplace_back(cum, freq);
  }
  EncodedBytes out;
  for (auto [cum, freq] : intervals) {
    out.coder().range >>= 12;
    CodeInterval(out.coder(), cum, freq);
  }
  FlushCoder(out.coder());
  std::vector<uint8_t> bytes = out.Bytes();
  bytes.push_back(0xA5);

  test::DecodedBytes in(bytes);
  RangeCoder& rc = in.coder();
  StartDecoder(rc);
  for (auto [cum, freq] : intervals) {
    rc.range >>= 12;
    uint32_t target = (rc.code - rc.low) / rc.range;
    ASSERT_GE(target, cum);
    ASSERT_LT(target, cum + freq);
    CodeInterval(rc, cum, freq);
  }
  EXPECT_EQ(in.Rest(), std::vector<uint8_t>{0xA5});
  EXPECT_FALSE(ReadPastEnd(rc));
}

TEST(RangeCoder, ReadingPastTheEndFillsCodeWithOnesAndIsNoted) {
  test::DecodedBytes in({0x12, 0x34});
  StartDecoder(in.coder());
  EXPECT_EQ(in.coder().code, 0xFFFFFFFFu);  // the -1 of the failed read ORs in ones
  EXPECT_TRUE(ReadPastEnd(in.coder()));
}

// The reciprocal division must equal the quotient for every total the
// tables reach and the ranges around its multiples, where rounding would
// show first.
TEST(RangeCoder, DivisionByATotalIsExact) {
  for (uint32_t total = 16; total < kMaxTotal; total++) {
    for (uint32_t range : {kMinRange, kMinRange + 1, 0xFFFFFFFFu, 0xFFFFFFFFu / total * total,
                           0xFFFFFFFFu / total * total - 1, total * 0x12345u, total * 0x12345u - 1})
      ASSERT_EQ(DivideByTotal(range, total), range / total) << range << " / " << total;
  }
}

// The encoders narrow a decision by one product and divide by a total with a
// reciprocal; the bytes must be those of the coder's own interval steps, for
// the reference-held encoder and for the one with the registers on loan,
// over several loans and many writes of its buffer.
TEST(RangeEncoder, EveryEncoderCodesTheCodersIntervals) {
  std::vector<Step> steps = RandomSteps(77, 300000);
  for (size_t i = 0; i < 64; i++) steps[i].p = i % 2 ? 1 : 4095;  // the extreme decisions
  EncodedBytes reference;
  for (const Step& s : steps) {
    RangeCoder& rc = reference.coder();
    if (s.frequency) {
      rc.range /= s.ends[kFrequencySymbols];
      CodeInterval(rc, s.ends[s.symbol - 1], s.ends[s.symbol] - s.ends[s.symbol - 1]);
    } else {
      rc.range >>= kDecisionBits;
      CodeInterval(rc, s.upper ? s.p : 0, s.upper ? 4096 - s.p : s.p);
    }
  }
  FlushCoder(reference.coder());
  std::vector<uint8_t> expected = reference.Bytes();
  ASSERT_GT(expected.size(), 4 * sizeof(EncoderBuffer::bytes));

  EncodedBytes straight;
  CodeSteps(straight.encoder(), steps);
  FlushCoder(straight.coder());
  EXPECT_EQ(straight.Bytes(), expected);

  EncodedBytes loaned;
  for (size_t half : {size_t{0}, steps.size() / 3}) {
    EncoderBuffer buffer;
    LocalEncoder local(loaned.coder(), buffer);
    for (size_t i = half; i < (half == 0 ? steps.size() / 3 : steps.size()); i++) {
      local.MakeRoom();
      CodeSteps(local, {steps[i]});
    }
  }
  FlushCoder(loaned.coder());
  EXPECT_EQ(loaned.Bytes(), expected);
}

std::vector<uint8_t> EncodeSteps(const std::vector<Step>& steps) {
  EncodedBytes out;
  CodeSteps(out.encoder(), steps);
  FlushCoder(out.coder());
  return out.Bytes();
}

// The decoder with its registers on loan decodes what the encoder coded,
// reads exactly its bytes, and hands the registers back intact: here the
// steps are split over two decoders in a row, and the stream spans windows
// of the archive's bytes, refilled while a decoder holds its place in them.
TEST(RangeDecoder, DecodesTheEncodersStepsAcrossDecoders) {
  std::vector<Step> steps = RandomSteps(2024, 600000);
  std::vector<uint8_t> bytes = EncodeSteps(steps);
  ASSERT_GT(bytes.size(), 2 * ByteWindow::kBytes);
  bytes.push_back(0xA5);

  test::DecodedBytes in(bytes);
  RangeCoder& rc = in.coder();
  StartDecoder(rc);
  for (size_t half : {size_t{0}, steps.size() / 2}) {
    RangeDecoder decoder(rc);
    for (size_t i = half; i < (half == 0 ? steps.size() / 2 : steps.size()); i++) {
      const Step& s = steps[i];
      decoder.MakeRoom();
      if (s.frequency)
        ASSERT_EQ(decoder.FrequencySymbol(s.ends, s.ends[kFrequencySymbols]), s.symbol)
            << "step " << i;
      else
        ASSERT_EQ(decoder.Decision(s.p), s.upper) << "step " << i;
    }
  }
  EXPECT_EQ(in.Rest(), std::vector<uint8_t>{0xA5});
  EXPECT_FALSE(ReadPastEnd(rc));
}

// Decisions only: past the cut the code fills with ones, which a frequency
// symbol would refuse.
TEST(RangeDecoder, AStreamCutShortIsNoted) {
  std::vector<Step> steps = RandomSteps(7, 2000);
  for (Step& s : steps) s.frequency = false;
  std::vector<uint8_t> bytes = EncodeSteps(steps);
  bytes.resize(bytes.size() / 2);
  test::DecodedBytes in(bytes);
  StartDecoder(in.coder());
  {
    RangeDecoder decoder(in.coder());
    for (const Step& s : steps) {
      decoder.MakeRoom();
      decoder.Decision(s.p);
    }
  }
  EXPECT_TRUE(ReadPastEnd(in.coder()));
}

// Eight symbols of count 2: the scaled range is 0xFFFFFFFF / 16, and an
// offset at or past 16 times it lies beyond every symbol.
TEST(RangeDecoder, FrequencyTargetsPastTheTotalAreRefused) {
  struct Case {
    uint32_t code;
    int symbol;  // 0: refused
  } cases[] = {{0, 1}, {0x1FFFFFFD, 1}, {0x1FFFFFFE, 2}, {0xFFFFFFEF, 8}, {0xFFFFFFF0, 0},
               {0xFFFFFFFF, 0}};
  const uint16_t ends[kFrequencySymbols + 1] = {0, 2, 4, 6, 8, 10, 12, 14, 16};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    test::DecodedBytes in(std::vector<uint8_t>(8, 0));
    RangeCoder& rc = in.coder();
    rc.code = c.code;
    RangeDecoder decoder(rc);
    decoder.MakeRoom();
    if (c.symbol == 0)
      EXPECT_THROW(decoder.FrequencySymbol(ends, ends[kFrequencySymbols]), Failure);
    else
      EXPECT_EQ(decoder.FrequencySymbol(ends, ends[kFrequencySymbols]), c.symbol);
  }
}

}  // namespace
}  // namespace zelk
