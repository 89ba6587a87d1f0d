// The inverse transform's walks, against libdivsufsort as the forward oracle:
// short blocks, cycles that no block has, and both sides of the largest block
// whose rows share a word with their symbol.
#include <divsufsort.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <zelk.h>

#include "transform/inverse_transform.h"

namespace zelk {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kLargestPacked = 1 << 24;

// Bytes from a few values with gaps between them, 0 and 255 among them, so
// that most byte values have no rows at all.
Bytes GappedBytes(int32_t n) {
  const uint8_t values[] = {0, 1, 97, 200, 255};
  Bytes t(static_cast<size_t>(n));
  uint32_t seed = 2463534242u;
  for (uint8_t& b : t) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = values[seed % 5];
  }
  return t;
}

// The transform output of t: libdivsufsort orders the suffixes of the block
// written backwards, which are the block's contexts.
int32_t Transform(const Bytes& t, Bytes& symbols, std::vector<int32_t>& sa) {
  int32_t n = static_cast<int32_t>(t.size());
  Bytes reversed(t.rbegin(), t.rend());
  EXPECT_EQ(divsufsort(reversed.data(), sa.data(), n), 0);
  symbols.resize(t.size());
  int32_t primary = 0;
  for (int32_t row = 0; row < n; row++) {
    int32_t e = n - 1 - sa[static_cast<size_t>(row)];
    if (e == n - 1) primary = row;
    symbols[static_cast<size_t>(row)] = t[static_cast<size_t>(e == n - 1 ? 0 : e + 1)];
  }
  return primary;
}

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Short blocks of odd and even length: the walk restores two bytes per step
// and finishes an odd count with a single one.
TEST(InverseWalk, RestoresShortBlocks) {
  for (const Bytes& t : {Of("a"), Of("ab"), Of("ba"), Of("abc"), Of("cba"), Of("banana"),
                         Of("abracadabra"), Of("mississippi!"), GappedBytes(1000),
                         GappedBytes(1001)}) {
    Bytes block;
    std::vector<int32_t> link(t.size());
    int32_t primary = Transform(t, block, link);
    InvertTransform(block.data(), static_cast<int32_t>(t.size()), primary, link.data());
    EXPECT_EQ(block, t) << t.size() << " bytes";
  }
}

// n equal symbols with primary index p: the rows from p round to p form a
// cycle of p + 1 rows, odd or even, and only p = n - 1 is a block.
TEST(InverseWalk, EveryCycleShorterThanTheBlockIsDamaged) {
  constexpr int32_t n = 7;
  for (int32_t p = 0; p < n; p++) {
    Bytes block(n, 'a');
    std::vector<int32_t> link(n);
    if (p == n - 1) {
      InvertTransform(block.data(), n, p, link.data());
      EXPECT_EQ(block, Bytes(n, 'a'));
    } else {
      EXPECT_THROW(InvertTransform(block.data(), n, p, link.data()), Failure) << "p = " << p;
    }
  }
}

class InverseWalk : public ::testing::TestWithParam<int32_t> {};

TEST_P(InverseWalk, RestoresTheBlock) {
  int32_t n = GetParam();
  Bytes t = GappedBytes(n);
  Bytes block;
  std::vector<int32_t> link(static_cast<size_t>(n));
  int32_t primary = Transform(t, block, link);
  InvertTransform(block.data(), n, primary, link.data());
  EXPECT_TRUE(block == t);
}

// Equal symbols with the primary row first: the walk is back at the primary
// row after one step.
TEST_P(InverseWalk, ShortCycleIsDamaged) {
  int32_t n = GetParam();
  Bytes block(static_cast<size_t>(n), 'a');
  std::vector<int32_t> link(static_cast<size_t>(n));
  EXPECT_THROW(InvertTransform(block.data(), n, 0, link.data()), Failure);
}

INSTANTIATE_TEST_SUITE_P(AroundThePackedLimit, InverseWalk,
                         ::testing::Values(kLargestPacked, kLargestPacked + 1));

}  // namespace
}  // namespace zelk
