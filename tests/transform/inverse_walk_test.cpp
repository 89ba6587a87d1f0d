// The inverse transform's walks, against libdivsufsort as the forward oracle:
// short blocks, cycles that no block has, and both sides of the largest block
// whose rows share a word with their symbol.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <zelk.h>

#include "divsufsort_order.h"
#include "transform/inverse_transform.h"
#include "transform_worker.h"

namespace zelk {
namespace {

// The walk's tables, one for the run: about 400 KB, too large for a stack.
InverseTables& Tables() {
  static const std::unique_ptr<InverseTables> tables(new InverseTables);
  return *tables;
}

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

// The transform output of t, from libdivsufsort's order of its contexts.
int32_t Transform(const Bytes& t, Bytes& symbols) {
  int32_t n = static_cast<int32_t>(t.size());
  std::vector<int32_t> order = test::DivsufsortContextOrder(t);
  symbols.resize(t.size());
  int32_t primary = 0;
  for (int32_t row = 0; row < n; row++) {
    int32_t e = order[static_cast<size_t>(row)];
    if (e == n - 1) primary = row;
    symbols[static_cast<size_t>(row)] = t[static_cast<size_t>(e == n - 1 ? 0 : e + 1)];
  }
  return primary;
}

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Short blocks of odd and even length: the walk restores two bytes per step
// and finishes an odd count with a single one.
TEST(InverseWalk, RestoresShortBlocks) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  for (const Bytes& t : {Of("a"), Of("ab"), Of("ba"), Of("abc"), Of("cba"), Of("banana"),
                         Of("abracadabra"), Of("mississippi!"), GappedBytes(1000),
                         GappedBytes(1001)}) {
    Bytes block;
    std::vector<int32_t> link(t.size());
    int32_t primary = Transform(t, block);
    InvertTransform(block.data(), static_cast<int32_t>(t.size()), primary, link.data(), Tables());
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
      InvertTransform(block.data(), n, p, link.data(), Tables());
      EXPECT_EQ(block, Bytes(n, 'a'));
    } else {
      EXPECT_THROW(InvertTransform(block.data(), n, p, link.data(), Tables()), Failure)
          << "p = " << p;
    }
  }
}

// The walk round T one row at a time from T(p), the obvious way: t[0] is
// p's symbol and every row met carries the next byte. Returns false when the
// walk meets p before the block's end, that is when the cycle through p is
// shorter than the block.
bool SerialInverse(const Bytes& symbols, int32_t p, Bytes& t) {
  auto n = static_cast<int32_t>(symbols.size());
  std::vector<int32_t> next(257, 0);
  for (uint8_t c : symbols) next[c + 1u]++;
  for (size_t c = 1; c < next.size(); c++) next[c] += next[c - 1];
  std::vector<int32_t> link(symbols.size());
  link[static_cast<size_t>(p)] = next[symbols[static_cast<size_t>(p)]]++;
  for (int32_t r = 0; r < n; r++)
    if (r != p) link[static_cast<size_t>(r)] = next[symbols[static_cast<size_t>(r)]]++;
  t.assign(symbols.size(), 0);
  t[0] = symbols[static_cast<size_t>(p)];
  int32_t row = link[static_cast<size_t>(p)];
  for (int32_t k = 1; k < n; k++) {
    if (row == p) return false;
    t[static_cast<size_t>(k)] = symbols[static_cast<size_t>(row)];
    row = link[static_cast<size_t>(row)];
  }
  return row == p;
}

// The walk works on arcs between marked rows, 1024 apart at these lengths,
// and copies their symbols out in chunks of 256 bytes, the last of them
// beside the block. Any symbols and primary index, mostly no block's, with p
// on a mark and off one: it restores what the serial walk restores and
// refuses what that refuses, and checking alone refuses the same. Blocks' own
// symbols, with T(p) on row 0 (a mark) and not, come back whole.
TEST(InverseWalk, AgreesWithTheSerialWalk) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  uint32_t seed = 88172645u;
  auto random = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  for (int32_t n : {1, 2, 3, 5, 255, 256, 257, 1023, 1024, 1025, 2048, 3000, 5121}) {
    for (uint32_t alphabet : {1u, 2u, 3u, 256u}) {
      for (int32_t p : {0, n - 1, (n - 1) / 1024 * 1024, static_cast<int32_t>(random() % n)}) {
        Bytes symbols(static_cast<size_t>(n));
        for (uint8_t& c : symbols) c = static_cast<uint8_t>(random() % alphabet);
        Bytes expected;
        bool valid = SerialInverse(symbols, p, expected);
        std::vector<int32_t> link(symbols.size());
        Bytes checked = symbols;
        if (valid) {
          CheckTransform(checked.data(), n, p, link.data(), Tables());
          EXPECT_EQ(checked, symbols) << n << " bytes, p = " << p << ": checking changed L";
          InvertTransform(symbols.data(), n, p, link.data(), Tables());
          EXPECT_EQ(symbols, expected) << n << " bytes, p = " << p;
        } else {
          EXPECT_THROW(CheckTransform(checked.data(), n, p, link.data(), Tables()), Failure)
              << n << " bytes, p = " << p;
          EXPECT_THROW(InvertTransform(symbols.data(), n, p, link.data(), Tables()), Failure)
              << n << " bytes, p = " << p;
        }
      }
    }
    for (uint8_t firstByte : {uint8_t{0}, uint8_t{97}}) {
      Bytes t = GappedBytes(n);
      t[0] = firstByte;
      Bytes block;
      std::vector<int32_t> link(t.size());
      int32_t primary = Transform(t, block);
      InvertTransform(block.data(), n, primary, link.data(), Tables());
      EXPECT_EQ(block, t) << n << " bytes";
    }
  }
}

class InverseWalk : public ::testing::TestWithParam<int32_t> {};

TEST_P(InverseWalk, RestoresTheBlock) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  int32_t n = GetParam();
  Bytes t = GappedBytes(n);
  Bytes block;
  std::vector<int32_t> link(static_cast<size_t>(n));
  int32_t primary = Transform(t, block);
  InvertTransform(block.data(), n, primary, link.data(), Tables());
  EXPECT_TRUE(block == t);
}

// Equal symbols with the primary row first: the walk is back at the primary
// row after one step.
TEST_P(InverseWalk, ShortCycleIsDamaged) {
  int32_t n = GetParam();
  Bytes block(static_cast<size_t>(n), 'a');
  std::vector<int32_t> link(static_cast<size_t>(n));
  EXPECT_THROW(CheckTransform(block.data(), n, 0, link.data(), Tables()), Failure);
  EXPECT_THROW(InvertTransform(block.data(), n, 0, link.data(), Tables()), Failure);
}

INSTANTIATE_TEST_SUITE_P(AroundThePackedLimit, InverseWalk,
                         ::testing::Values(kLargestPacked, kLargestPacked + 1));

// Several walkers restore what one restores, at lengths around the size
// from which they share the walk; on outputs that no block has (cycles
// shorter than the block) they refuse what one refuses.
TEST(InverseWalk, WalkersRestoreWhatOneWalkerRestores) {
  std::unique_ptr<test::TransformWorker> worker = test::NewTransformWorker(kParallelWalkRows + 4097);
  std::mt19937 random(5);
  for (int32_t n : {kParallelWalkRows - 1, kParallelWalkRows, kParallelWalkRows + 4097}) {
    SCOPED_TRACE(n);
    Bytes t(static_cast<size_t>(n));
    for (uint8_t& b : t) b = static_cast<uint8_t>("abcab\n"[random() % 6]);
    Bytes symbols;
    int32_t primary = test::TransformCopy(*worker, t.data(), n, SortRoute::kAuto, symbols);
    std::vector<int32_t> link(static_cast<size_t>(n));
    for (int walkers : {1, 3, 8}) {
      SCOPED_TRACE(walkers);
      Bytes block = symbols;
      InvertTransform(block.data(), n, primary, link.data(), Tables(), walkers);
      EXPECT_TRUE(block == t);
      Bytes checked = symbols;
      CheckTransform(checked.data(), n, primary, link.data(), Tables(), walkers);
      EXPECT_TRUE(checked == symbols);
    }
    // Random symbols: nearly always several cycles.
    Bytes damaged(static_cast<size_t>(n));
    for (uint8_t& b : damaged) b = static_cast<uint8_t>(random() % 3);
    for (int walkers : {1, 8}) {
      Bytes block = damaged;
      EXPECT_THROW(InvertTransform(block.data(), n, 17, link.data(), Tables(), walkers), Failure);
      EXPECT_THROW(CheckTransform(block.data(), n, 17, link.data(), Tables(), walkers), Failure);
    }
  }
}

}  // namespace
}  // namespace zelk
