/*
 * Compares GuardedFallbackSort with DivsufsortContextOrder on whole blocks of 4 MiB to 256 MiB.
 * Each test starts with the skip macro, since its reference order comes from libdivsufsort. Sizes
 * and generator arguments are constants, and the first block whose orders differ ends its test,
 * leaving the later shapes or lengths unchecked.
 */
#include <gtest/gtest.h>

#include "fallback_sort_blocks.h"

namespace zelk {
namespace fallback_test {
namespace {

TEST(FallbackSortLarge, BlocksOfSeventeenMegabytesMatchDivsufsort) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  // 17 << 20 is 17825792, which is above 2^24, so the last positions need 25 bits.
  constexpr int32_t kSize = 17 << 20;
  const std::vector<BlockCase> cases = {
      {"random bytes", [](int32_t n) { return RandomBlock(n, 256, 61); }},
      {"random ACGT", [](int32_t n) { return AcgtBlock(n, 62); }},
      {"one value", [](int32_t n) { return Block(n, 'x'); }},
      {"period 2", [](int32_t n) { return PeriodicBlock(n, 2, 63); }},
      {"period 1000", [](int32_t n) { return PeriodicBlock(n, 1000, 64); }},
      {"fibonacci", [](int32_t n) { return FibonacciBlock(n); }},
      {"first half repeated", [](int32_t n) { return PeriodicBlock(n, n / 2, 65); }},
      {"alternating high and low", [](int32_t n) { return AlternatingBlock(n, n, 66); }},
      {"zeros at the start", [](int32_t n) { return ZeroStartBlock(n, n / 3, 67); }},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = c.make(kSize);
    ASSERT_EQ(GuardedFallbackSort(b), DivsufsortContextOrder(b));
  }
}

// Alternating blocks of a few megabytes have the largest reduced strings with
// the most distinct names that a bucket table cannot be placed beside.
TEST(FallbackSortLarge, AlternatingBlocksMatchDivsufsort) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  // The second repeat is about three fifths of the length, rounded down to an even number: for
  // 4194304 a fifth is 838860, which gives 2516580.
  for (int32_t n : {4 << 20, 9 << 20})
    for (int32_t repeat : {n, (n / 5 * 3) & ~1}) {
      SCOPED_TRACE("length " + std::to_string(n) + ", repeat " + std::to_string(repeat));
      Block b = AlternatingBlock(n, repeat, 68);
      ASSERT_EQ(GuardedFallbackSort(b), DivsufsortContextOrder(b));
    }
}

TEST(FallbackSortLarge, LargestBlockMatchesDivsufsort) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  constexpr int32_t kSize = 256 << 20;
  Block b = RepeatedStretchBlock(kSize, 3 << 20, 69);
  ASSERT_EQ(GuardedFallbackSort(b), DivsufsortContextOrder(b));
}

}  // namespace
}  // namespace fallback_test
}  // namespace zelk
