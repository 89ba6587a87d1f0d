/*
 * Tests the fallback sort at two levels: whole blocks, mostly through GuardedFallbackSort, and
 * integer strings given directly to induced::SortReducedString. Blocks are ordered by context,
 * read from a position back to the block start, while the integer strings are ordered by suffix,
 * read forward. Expected orders come from small tables written out by hand, from plain comparison
 * sorts, or from libdivsufsort for the longer blocks. Further tests vary the scratch memory and
 * count allocations.
 */
#include "transform/fallback/fallback_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "allocation_count.h"
#include "fallback_sort_blocks.h"
#include "transform/fallback/induced_sort.h"

namespace zelk {
namespace fallback_test {
namespace {

Block BytesOf(const std::string& s) { return Block(s.begin(), s.end()); }

// The transform's output symbols and primary index from a context order: the
// byte after each context, t[0] for the whole block.
std::pair<Block, int32_t> Transform(const Block& b, const Order& order) {
  Block out;
  // Stays -1 if no slot holds n - 1, so an order that lacks the whole block's entry cannot match
  // an expected primary index.
  int32_t primary = -1;
  int32_t n = static_cast<int32_t>(b.size());
  for (int32_t l = 0; l < n; l++) {
    if (order[l] == n - 1) primary = l;
    // For "banana" the order is 1 3 5 0 2 4. Slot 2 holds 5, the last position, so it is the
    // primary index and emits b[0]; the other slots emit the bytes at 2, 4, 1, 3 and 5, which
    // gives "nnbaaa".
    out.push_back(b[order[l] == n - 1 ? 0 : order[l] + 1]);
  }
  return {out, primary};
}

// A context that ends first is the smaller one. In 0 0 0 5 the first three contexts are runs of
// one, two and three zeros, so they stay in position order; in 255 0 255 positions 0 and 2 both
// start with 255 and the shorter context goes first.
TEST(FallbackSort, KnownOrders) {
  struct Case {
    Block block;
    Order order;
  } cases[] = {
      {BytesOf("a"), {0}},
      {BytesOf("aa"), {0, 1}},
      {BytesOf("ab"), {0, 1}},
      {BytesOf("ba"), {1, 0}},
      {BytesOf("banana"), {1, 3, 5, 0, 2, 4}},
      {Block{0, 0, 0, 5}, {0, 1, 2, 3}},
      {Block{255, 0, 255}, {1, 0, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(GuardedFallbackSort(c.block), c.order);
}

TEST(FallbackSort, KnownTransforms) {
  struct Case {
    Block block;
    Block output;
    int32_t primary;
  } cases[] = {
      {BytesOf("banana"), BytesOf("nnbaaa"), 2},
      {BytesOf("abracadabra"), BytesOf("bdbcarraaaa"), 4},
      {BytesOf("ab"), BytesOf("ba"), 1},
      {BytesOf("ba"), BytesOf("ba"), 0},
      {Block{0, 0, 0, 5}, Block{0, 0, 5, 0}, 3},
  };
  for (const Case& c : cases) {
    auto [output, primary] = Transform(c.block, GuardedFallbackSort(c.block));
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(primary, c.primary);
  }
}

// ASSERT_EQ returns from the test at the first mismatch, so a failure names the shortest failing
// length of one shape and says nothing about the shapes after it.
TEST(FallbackSort, EveryShortLengthMatchesPlainSort) {
  for (const BlockCase& c : BlockCases()) {
    SCOPED_TRACE(c.name);
    for (int32_t n = 1; n <= 300; n++) {
      Block b = c.make(n);
      ASSERT_EQ(GuardedFallbackSort(b), PlainContextOrder(b)) << "length " << n;
    }
  }
}

TEST(FallbackSort, BlocksOfThousandsMatchPlainSort) {
  for (const BlockCase& c : BlockCases()) {
    SCOPED_TRACE(c.name);
    for (int32_t n : {2500, 4093}) {
      Block b = c.make(n);
      ASSERT_EQ(GuardedFallbackSort(b), PlainContextOrder(b)) << "length " << n;
    }
  }
}

TEST(FallbackSort, LargerBlocksMatchDivsufsort) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  for (const BlockCase& c : BlockCases()) {
    SCOPED_TRACE(c.name);
    for (int32_t n : {65536, 100003}) {
      Block b = c.make(n);
      ASSERT_EQ(GuardedFallbackSort(b), DivsufsortContextOrder(b)) << "length " << n;
    }
  }
}

TEST(FallbackSort, MegabyteBlocksMatchDivsufsort) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  // The last shape repeats at the fixed 629146, about three fifths of the 1 << 20 bytes made
  // below. Unlike n / 2 it does not follow the block size, so a new size needs a new value here.
  const std::vector<BlockCase> cases = {
      {"random bytes", [](int32_t n) { return RandomBlock(n, 256, 31); }},
      {"random ACGT", [](int32_t n) { return AcgtBlock(n, 32); }},
      {"period 2", [](int32_t n) { return PeriodicBlock(n, 2, 33); }},
      {"period 1000", [](int32_t n) { return PeriodicBlock(n, 1000, 34); }},
      {"fibonacci", [](int32_t n) { return FibonacciBlock(n); }},
      {"first half repeated", [](int32_t n) { return PeriodicBlock(n, n / 2, 35); }},
      {"alternating, repeated", [](int32_t n) { return AlternatingBlock(n, 629146, 36); }},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = c.make(1 << 20);
    ASSERT_EQ(GuardedFallbackSort(b), DivsufsortContextOrder(b));
  }
}

// The scratch bytes need not be aligned, nor more than n.
TEST(FallbackSort, AnyScratchPlacement) {
  Block b = AlternatingBlock(20000, 12000, 41);
  Order expected = PlainContextOrder(b);
  // Offsets 0 to 3 cover each position of the scratch start within a four-byte integer. The
  // expected order is computed once, because placement and spare bytes must not affect the result.
  for (int misalign = 0; misalign < 4; misalign++)
    for (int32_t extra : {0, 1, 3, 4096}) {
      SCOPED_TRACE("misalign " + std::to_string(misalign) + ", extra " + std::to_string(extra));
      EXPECT_EQ(GuardedFallbackSort(b, extra, misalign), expected);
    }
}

TEST(FallbackSort, AllocatesNothing) {
  for (const BlockCase& c : BlockCases()) {
    SCOPED_TRACE(c.name);
    Block b = c.make(50000);
    std::vector<int32_t> sa(b.size() + 1);
    Block scratch(b.size());
    // The count is read after the block, suffix array and scratch exist and again right after the
    // call, so their own allocations are not charged to the sort.
    long before = AllocationCount();
    FallbackSort(b.data(), static_cast<int32_t>(b.size()), sa.data(), scratch.data(),
                 static_cast<int32_t>(scratch.size()));
    EXPECT_EQ(AllocationCount(), before);
  }
}

// The reduced strings of the levels below the first, sorted directly: with a
// bucket table in the workspace (one table, or with counts beside it), and in
// place with no workspace at all, where the string is in bucket-slot form.
class ReducedString : public ::testing::Test {
 protected:
  // A suffix that is a prefix of another sorts first. No two suffixes have the same length, so
  // none compare equal and the order is unique.
  static Order PlainSuffixOrder(const std::vector<int32_t>& s) {
    Order order(s.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int32_t>(i);
    std::sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
      return std::lexicographical_compare(s.begin() + x, s.end(), s.begin() + y, s.end());
    });
    return order;
  }

  // Every L-type symbol becomes the first slot of its bucket, every S-type
  // one the last.
  static std::vector<int32_t> BucketSlotForm(const std::vector<int32_t>& s, int32_t k) {
    std::vector<int32_t> first(k + 1, 0);
    // Counts go one place up, so that after the running sum first[c] is the bucket's first slot
    // and first[c + 1] - 1 its last.
    for (int32_t c : s) first[c + 1]++;
    for (int32_t c = 0; c < k; c++) first[c + 1] += first[c];
    std::vector<int32_t> form(s.size());
    bool nextS = false;
    // Runs from the end because a symbol equal to its right neighbour takes that neighbour's type.
    // The last symbol has no neighbour and is L-type.
    for (size_t i = s.size(); i-- > 0;) {
      bool isS = i + 1 < s.size() && (s[i] < s[i + 1] || (s[i] == s[i + 1] && nextS));
      form[i] = isS ? first[s[i] + 1] - 1 : first[s[i]];
      nextS = isS;
    }
    return form;
  }

  static std::vector<std::vector<int32_t>> Strings() {
    // The strings draw on this one generator in turn, so adding or removing a size changes the
    // random strings made after it.
    std::mt19937 rng(51);
    std::vector<std::vector<int32_t>> strings;
    for (int32_t n : {1, 2, 3, 5, 17, 100, 1000, 3000})
      for (int32_t k : {1, 2, 3, 7, 100, 2000}) {
        // Skips alphabets wider than the string, but keeps 1 and 2 even for a single symbol.
        if (k > n && k > 2) continue;
        std::vector<int32_t> s(n);
        for (int32_t& c : s) c = static_cast<int32_t>(rng() % static_cast<uint32_t>(k));
        strings.push_back(s);
        // Periodic, so that the levels below repeat as well.
        for (int32_t i = 3; i < n; i++) s[i] = s[i - 3];
        strings.push_back(s);
      }
    // Nearly all symbols distinct, with one stretch occurring twice: suffixes
    // that agree in their first few symbols, or in many.
    for (int32_t n : {1000, 3000})
      for (int32_t stretch : {0, 8, 40, 400}) {
        std::vector<int32_t> s(n);
        // Starts as a permutation of 0 to n - 1, so repeated symbols come only from the copied
        // stretch.
        for (int32_t i = 0; i < n; i++) s[i] = i;
        std::shuffle(s.begin(), s.end(), rng);
        std::copy(s.begin() + n / 4, s.begin() + n / 4 + stretch, s.begin() + n / 2);
        strings.push_back(s);
      }
    return strings;
  }

  // Taken from the string and not from the k that generated it, since random draws may miss the
  // top values. The string must not be empty.
  static int32_t AlphabetOf(const std::vector<int32_t>& s) {
    return *std::max_element(s.begin(), s.end()) + 1;
  }
};

TEST_F(ReducedString, WithBucketTablesMatchesPlainSort) {
  for (const std::vector<int32_t>& s : Strings()) {
    int32_t n = static_cast<int32_t>(s.size());
    int32_t k = AlphabetOf(s);
    for (int32_t tables : {1, 2}) {
      SCOPED_TRACE("length " + std::to_string(n) + ", " + std::to_string(tables) + " tables");
      // Exactly one or two entries per symbol of the alphabet, with nothing to spare.
      std::vector<int32_t> memory(static_cast<size_t>(tables) * k);
      induced::Workspace ws;
      ws.first = {memory.data(), static_cast<int32_t>(memory.size())};
      Order sa(n);
      induced::SortReducedString(s.data(), n, k, false, sa.data(), ws);
      EXPECT_EQ(sa, PlainSuffixOrder(s));
    }
  }
}

TEST_F(ReducedString, InPlaceMatchesPlainSort) {
  for (const std::vector<int32_t>& s : Strings()) {
    int32_t n = static_cast<int32_t>(s.size());
    SCOPED_TRACE("length " + std::to_string(n));
    // The expected order still comes from s: among suffixes starting with the same symbol the
    // L-type ones sort before the S-type ones, so replacing symbols by slots keeps the suffix
    // order.
    std::vector<int32_t> form = BucketSlotForm(s, AlphabetOf(s));
    Order sa(n);
    // The alphabet size passed is that of s, although slot values can reach n - 1.
    induced::SortReducedString(form.data(), n, AlphabetOf(s), true, sa.data(),
                               induced::Workspace{});
    EXPECT_EQ(sa, PlainSuffixOrder(s));
  }
}

}  // namespace
}  // namespace fallback_test
}  // namespace zelk
