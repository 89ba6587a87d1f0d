#include "coder/range_coder.h"

#include <gtest/gtest.h>

#include "coder/coded_stream.h"

namespace zelk {
namespace {

using test::EncodedBytes;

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
  size_t written = bytes.size();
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
  EXPECT_EQ(in.Consumed(), static_cast<long>(written));
  EXPECT_EQ(std::fgetc(in.file()), 0xA5);
  EXPECT_FALSE(ReadPastEnd(rc));
}

TEST(RangeCoder, ReadingPastTheEndFillsCodeWithOnesAndIsNoted) {
  test::DecodedBytes in({0x12, 0x34});
  StartDecoder(in.coder());
  EXPECT_EQ(in.coder().code, 0xFFFFFFFFu);  // the -1 of the failed read ORs in ones
  EXPECT_TRUE(ReadPastEnd(in.coder()));
}

}  // namespace
}  // namespace zelk
