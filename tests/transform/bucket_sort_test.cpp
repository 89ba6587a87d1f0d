// The word sorts on their own: this executable builds bucket_sort.cpp with
// the DeepSort below, which records every group handed over (with the entries
// of the whole range as they were at that moment) and orders it plainly.
#include "transform/bucket_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "forward_transform_blocks.h"
#include "transform/deep_sort.h"
#include "transform/key_partition.h"
#include "transform/sort_state.h"

namespace zelk {
namespace {

using forward_test::Block;
using forward_test::ContextLess;
using forward_test::Copies;
using forward_test::CopiesAgreeingOver;

struct HandOver {
  std::vector<int32_t> group;
  int32_t depth;                 // block start minus key base
  std::vector<int32_t> watched;  // the watched range at the time
};

std::vector<HandOver> handOvers;
const int32_t* watchedFirst = nullptr;
const int32_t* watchedLast = nullptr;

}  // namespace

void DeepSort(SortState& ss, int32_t* first, int32_t* last, const uint8_t* keyBase) {
  if (last - first < 2) return;
  handOvers.push_back({std::vector<int32_t>(first, last), static_cast<int32_t>(ss.block - keyBase),
                       std::vector<int32_t>(watchedFirst, watchedLast)});
  const uint8_t* t = ss.block;
  std::sort(first, last, [t](int32_t e, int32_t f) { return ContextLess(t, e, f); });
}

namespace {

constexpr int32_t kFirstKeyDepth = 5;

// A block in packing memory (zeros below its start) and a range of entries
// to sort, checked against the plain order afterwards.
class WordSortTest : public ::testing::Test {
 protected:
  void Load(const Block& b) {
    memory_ = std::make_unique<forward_test::PackingMemory>(static_cast<int32_t>(b.size()));
    t_ = memory_->StartSorting(b);
    handOvers.clear();
  }

  // Sorts the entries as WordQuickSort does from a bucket (key base 5
  // below the start, or as given), with the whole range watched.
  std::vector<int32_t> Sort(std::vector<int32_t> entries, bool insertion = false,
                            int32_t depth = kFirstKeyDepth) {
    watchedFirst = entries.data();
    watchedLast = entries.data() + entries.size();
    int32_t* first = entries.data();
    int32_t* last = first + entries.size();
    if (insertion) {
      WordInsertionSort(memory_->state(), first, last, t_ - depth);
    } else {
      WordQuickSort(memory_->state(), first, last, t_ - depth);
    }
    return entries;
  }

  std::vector<int32_t> PlainOrder(std::vector<int32_t> entries) const {
    return forward_test::ContextOrder(t_, std::move(entries));
  }

  std::unique_ptr<forward_test::PackingMemory> memory_;
  uint8_t* t_ = nullptr;
};

// The count of equal words from the top, whether the first difference lies
// in the four-word steps, in the words after them or at or past the limit.
TEST(EqualWordsDownTest, CountsTheWordsAboveTheFirstDifference) {
  constexpr int kWords = 12;
  uint8_t a[4 * kWords];
  uint8_t b[4 * kWords];
  for (int i = 0; i < 4 * kWords; i++) a[i] = b[i] = static_cast<uint8_t>(7 * i);
  // Word k from the top is bytes 4 (kWords - 1 - k) to 4 (kWords - 1 - k) + 3.
  const uint8_t* topA = a + 4 * (kWords - 1);
  const uint8_t* topB = b + 4 * (kWords - 1);
  for (int limit = 0; limit <= kWords; limit++) {
    EXPECT_EQ(EqualWordsDown(topA, topB, limit), limit);
    for (int byte = 0; byte < 4 * kWords; byte++) {
      b[byte] ^= 0x80;
      int differing = kWords - 1 - byte / 4;
      EXPECT_EQ(EqualWordsDown(topA, topB, limit), std::min(limit, differing))
          << "limit " << limit << ", byte " << byte;
      b[byte] ^= 0x80;
    }
  }
}

// Every order of the two passes, with each part empty, alone, smaller or
// larger than the others, in ranges short enough for the key reads to be
// left to the cache and long enough for keys asked for ahead: the parts come
// out in order and hold exactly the entries below, equal to and above the
// pivot.
TEST(SplitThreeWaysTest, EveryPassOrderSplitsByThePivot) {
  struct Case {
    int below, equal, above;
  };
  const Case cases[] = {{0, 1, 0},  {3, 1, 0},   {0, 1, 3},  {2, 5, 3},   {5, 2, 3},
                        {3, 2, 5},  {4, 4, 4},   {0, 40, 0}, {40, 1, 40}, {7, 30, 2},
                        {30, 7, 2}, {2, 7, 30}, {0, 0, 9},  {9, 0, 0},   {50, 33, 17},
                        {150, 60, 47}, {100, 300, 121}, {0, 257, 0}};
  const LargestPart orders[] = {LargestPart::kBelow, LargestPart::kEqual, LargestPart::kAbove};
  constexpr uint32_t kPivot = 0x80000000u;
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    int count = c.below + c.equal + c.above;
    // Entry 4j has the key word keys[j]; below and above straddle the
    // sign bit, so that they compare unsigned.
    std::vector<uint32_t> keys;
    for (int j = 0; j < c.below; j++) keys.push_back(kPivot - 1 - static_cast<uint32_t>(rng() % 3));
    keys.insert(keys.end(), static_cast<size_t>(c.equal), kPivot);
    for (int j = 0; j < c.above; j++) keys.push_back(kPivot + 1 + static_cast<uint32_t>(rng() % 3));
    std::shuffle(keys.begin(), keys.end(), rng);
    std::vector<uint8_t> bytes(4 * keys.size());
    std::memcpy(bytes.data(), keys.data(), bytes.size());
    for (LargestPart order : orders) {
      std::vector<int32_t> entries;
      for (int j = 0; j < count; j++) entries.push_back(4 * j);
      int32_t* first = entries.data();
      int32_t* equalEnd;
      int32_t* equal =
          SplitThreeWays(first, first + count, bytes.data(), kPivot, &equalEnd, order);
      ASSERT_EQ(equal - first, c.below) << count << " " << static_cast<int>(order);
      ASSERT_EQ(equalEnd - equal, c.equal) << count << " " << static_cast<int>(order);
      for (int j = 0; j < count; j++) {
        uint32_t k = keys[entries[j] / 4];
        int keyPart = k < kPivot ? 0 : k == kPivot ? 1 : 2;
        int slotPart = j < c.below ? 0 : j < c.below + c.equal ? 1 : 2;
        EXPECT_EQ(keyPart, slotPart)
            << "slot " << j << " of " << count << ", order " << static_cast<int>(order);
      }
      std::sort(entries.begin(), entries.end());
      for (int j = 0; j < count; j++) ASSERT_EQ(entries[j], 4 * j);
    }
  }
}

TEST(MedianOfThreeTest, TieRules) {
  // The key words of entries 0, 4 and 8 at key base t are the bytes
  // t[0..3], t[4..7], t[8..11] as little-endian numbers.
  struct Case {
    uint32_t x, y, z;
    int32_t median;  // 0: x, 4: y, 8: z
  };
  const Case cases[] = {
      {1, 2, 3, 4}, {3, 2, 1, 4}, {2, 1, 3, 0}, {2, 3, 1, 0}, {1, 3, 2, 8}, {3, 1, 2, 8},
      {5, 5, 5, 8},  // all equal: z
      {5, 5, 9, 4},  // X = Y < Z: y
      {5, 5, 1, 0},  // X = Y > Z: x
      {5, 9, 9, 8}, {9, 5, 5, 8}, {5, 9, 5, 8}, {9, 5, 9, 8},  // the other ties: z
      {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0},  // unsigned
  };
  for (const Case& c : cases) {
    uint8_t words[12];
    for (int i = 0; i < 4; i++) {
      words[i] = static_cast<uint8_t>(c.x >> (8 * i));
      words[4 + i] = static_cast<uint8_t>(c.y >> (8 * i));
      words[8 + i] = static_cast<uint8_t>(c.z >> (8 * i));
    }
    EXPECT_EQ(MedianOfThree(0, 4, 8, words), c.median) << c.x << " " << c.y << " " << c.z;
  }
}

TEST_F(WordSortTest, RangesBelowTwoEntriesAreLeftAlone) {
  Load(Block(64, 7));
  EXPECT_EQ(Sort({}), std::vector<int32_t>{});
  // A single entry is not even read: one far beyond the block stays as it is.
  EXPECT_EQ(Sort({1 << 30}), std::vector<int32_t>{1 << 30});
  EXPECT_TRUE(handOvers.empty());
}

// Ten entries go to the insertion sort, which after 38 equal words hands the
// tie group over 150 bytes lower (depth 155); eleven are partitioned word by
// word and handed over at depth 153, after 150 context bytes.
TEST_F(WordSortTest, TenEntriesInsertionSortedElevenPartitioned) {
  for (int count : {10, 11}) {
    SCOPED_TRACE(count);
    Copies c = CopiesAgreeingOver(count, 300, 1);
    Load(c.block);
    std::vector<int32_t> sorted = Sort(c.ends);
    ASSERT_EQ(handOvers.size(), 1u);
    EXPECT_EQ(handOvers[0].depth, count == 10 ? kFirstKeyDepth + 150 : 153);
    EXPECT_EQ(handOvers[0].group.size(), static_cast<size_t>(count));
    EXPECT_EQ(sorted, PlainOrder(c.ends));
  }
}

// Agreeing over 150 context bytes (the partitions look at distances 2 to
// 149) hands the group over at depth 153 however soon it would split; one
// byte less and the last partition separates it.
TEST_F(WordSortTest, HandOverAfter150ContextBytes) {
  for (int32_t agree : {149, 150, 151}) {
    SCOPED_TRACE(agree);
    Copies c = CopiesAgreeingOver(12, agree, 2);
    Load(c.block);
    std::vector<int32_t> sorted = Sort(c.ends);
    if (agree == 149) {
      EXPECT_TRUE(handOvers.empty());
    } else {
      ASSERT_EQ(handOvers.size(), 1u);
      EXPECT_EQ(handOvers[0].depth, 153);
      EXPECT_EQ(handOvers[0].group.size(), 12u);
    }
    EXPECT_EQ(sorted, PlainOrder(c.ends));
  }
}

// A range that starts deeper than 150 bytes (as RunSort passes its outer
// parts) and agrees on its key word is handed over one word lower, whatever
// more it shares.
TEST_F(WordSortTest, RangeBelow150BytesHandedOverOneWordLower) {
  for (int32_t depth : {151, 153, 154, 200}) {
    SCOPED_TRACE(depth);
    Copies c = CopiesAgreeingOver(12, 400, 3);
    Load(c.block);
    std::vector<int32_t> sorted = Sort(c.ends, false, depth);
    ASSERT_EQ(handOvers.size(), 1u);
    EXPECT_EQ(handOvers[0].depth, depth + 4);
    EXPECT_EQ(sorted, PlainOrder(c.ends));
  }
}

// Three tie groups in one insertion-sort range, entered interleaved and in
// descending order, so that smaller entries keep arriving in front of
// groups already formed. Each group reaches DeepSort whole and in context
// order among the rest; while it is sorted, the later groups still carry
// their marks (all but their last entry complemented), the earlier ones
// none; at the end no entry is complemented.
TEST_F(WordSortTest, TieGroupsUnmarkedOneAtATime) {
  std::mt19937 rng(3);
  auto randomBytes = [&](size_t k) {
    Block b(k);
    for (uint8_t& c : b) c = static_cast<uint8_t>(rng());
    return b;
  };
  // Group g: copies of stretch g (200 bytes, so equal over all 38 words
  // from depth 5), the stretches differing in their 100th byte from the end.
  Block base = randomBytes(200);
  std::vector<Block> stretches;
  for (int g = 0; g < 3; g++) {
    stretches.push_back(base);
    stretches.back()[99] = static_cast<uint8_t>(10 + 50 * g);
  }
  const int sizes[] = {3, 2, 4};
  Block block = randomBytes(40);
  std::vector<std::vector<int32_t>> groups(3);
  for (int round = 0; round < 4; round++) {
    for (int g = 2; g >= 0; g--) {
      if (round >= sizes[g]) continue;
      Block prefix = randomBytes(8);
      prefix.back() = static_cast<uint8_t>(round * 40 + g);
      block.insert(block.end(), prefix.begin(), prefix.end());
      block.insert(block.end(), stretches[g].begin(), stretches[g].end());
      groups[g].push_back(static_cast<int32_t>(block.size()) - 1);
    }
  }
  Load(block);
  std::vector<int32_t> entries;
  for (int round = 0; round < 4; round++)
    for (int g = 2; g >= 0; g--)
      if (round < sizes[g]) entries.push_back(groups[g][round]);
  std::reverse(entries.begin(), entries.end());

  std::vector<int32_t> sorted = Sort(entries, /*insertion=*/true);
  EXPECT_EQ(sorted, PlainOrder(entries));
  EXPECT_TRUE(std::all_of(sorted.begin(), sorted.end(), [](int32_t e) { return e >= 0; }));
  ASSERT_EQ(handOvers.size(), 3u);
  size_t start = 0;
  for (int g = 0; g < 3; g++) {
    SCOPED_TRACE(g);
    const HandOver& h = handOvers[g];
    std::vector<int32_t> expected = groups[g];
    std::sort(expected.begin(), expected.end());
    std::vector<int32_t> got = h.group;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(h.depth, kFirstKeyDepth + 150);
    size_t end = start + h.group.size();
    for (size_t i = 0; i < h.watched.size(); i++) {
      // Later groups: every entry but the group's last is marked.
      bool marked = false;
      for (size_t s = end, g2 = g + 1; g2 < 3; g2++) {
        size_t e = s + static_cast<size_t>(sizes[g2]);
        if (i >= s && i + 1 < e) marked = true;
        s = e;
      }
      EXPECT_EQ(h.watched[i] < 0, marked) << "slot " << i;
    }
    start = end;
  }
}

// Entries that differ within the 38 words are ordered by the first word
// that differs, as unsigned numbers: a context byte of 128 or more sorts
// after every byte below 128, in the insertion sort and in the partitions.
TEST_F(WordSortTest, KeyWordsCompareUnsigned) {
  for (int count : {6, 30}) {
    SCOPED_TRACE(count);
    std::mt19937 rng(4);
    Block block;
    std::vector<int32_t> entries;
    for (int i = 0; i < count; i++) {
      Block piece(60);
      for (uint8_t& c : piece) c = static_cast<uint8_t>(rng());
      // Context bytes from the end: 2 fixed ones, then at distance 2 a byte
      // on either side of 128, at distance 30 a random one.
      piece[59] = 9;
      piece[58] = 200;
      piece[57] = static_cast<uint8_t>(i % 2 ? 0x7F - i : 0x80 + i);
      block.insert(block.end(), piece.begin(), piece.end());
      entries.push_back(static_cast<int32_t>(block.size()) - 1);
    }
    Load(block);
    std::vector<int32_t> sorted = Sort(entries);
    EXPECT_EQ(sorted, PlainOrder(entries));
    EXPECT_TRUE(handOvers.empty());
    for (size_t i = 0; i + 1 < sorted.size(); i++)
      if (t_[sorted[i] - 2] >= 0x80) {
        EXPECT_GE(t_[sorted[i + 1] - 2], 0x80);
      }
  }
}

// Beyond its budget or its nesting limit the sort gives up at once.
TEST_F(WordSortTest, WorkOrNestingBeyondTheLimitsAbandonsTheSort) {
  Copies c = CopiesAgreeingOver(30, 20, 6);
  Load(c.block);
  memory_->state().budget = 29;
  EXPECT_THROW(Sort(c.ends), SortAbandoned);
  Load(c.block);
  memory_->state().nestingLimit = 1;
  EXPECT_THROW(Sort(c.ends), SortAbandoned);
  Load(c.block);
  EXPECT_EQ(Sort(c.ends), PlainOrder(c.ends));
}

// Calls nest at most about log2 of the range deep whatever the pivots turn
// out to be: the loop takes the largest part. Entries with distinct key
// words in random, ascending, descending and organ-pipe order.
TEST_F(WordSortTest, NestingStaysLogarithmic) {
  constexpr int32_t kCount = 4096;
  constexpr int32_t kNestingBound = 13;  // log2(4096 / 10) + 4
  std::vector<uint32_t> ranks(kCount);
  for (int32_t i = 0; i < kCount; i++) ranks[i] = static_cast<uint32_t>(i);
  std::vector<std::vector<uint32_t>> orders;
  orders.push_back(ranks);
  orders.emplace_back(ranks.rbegin(), ranks.rend());
  std::vector<uint32_t> organ;
  for (int32_t i = 0; i < kCount; i += 2) organ.push_back(ranks[i]);
  for (int32_t i = kCount - 1; i > 0; i -= 2) organ.push_back(ranks[i]);
  orders.push_back(organ);
  std::shuffle(ranks.begin(), ranks.end(), std::mt19937(9));
  orders.push_back(ranks);
  for (const std::vector<uint32_t>& order : orders) {
    // Entry 8i + 7: the bucket bytes 1, 2, then the rank's four bytes, the
    // most significant nearest to the entry.
    Block b(8 * kCount, 0);
    std::vector<int32_t> entries;
    for (int32_t i = 0; i < kCount; i++) {
      int32_t e = 8 * i + 7;
      b[e] = 1;
      b[e - 1] = 2;
      for (int k = 0; k < 4; k++) b[e - 2 - k] = static_cast<uint8_t>(order[i] >> (24 - 8 * k));
      entries.push_back(e);
    }
    Load(b);
    memory_->state().nestingLimit = kNestingBound;
    ASSERT_EQ(Sort(entries), PlainOrder(entries));
  }
}

// Random ranges of every size up to 40 over a few stretch shapes: the order
// always comes back as the plain order, nothing left complemented.
TEST_F(WordSortTest, RandomRangesComeBackOrdered) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; round++) {
    int count = 2 + static_cast<int>(rng() % 40);
    int32_t agree = 20 + static_cast<int32_t>(rng() % 300);
    Copies c = CopiesAgreeingOver(count, agree, static_cast<uint32_t>(round));
    // Some copies get a changed byte somewhere in the stretch beyond the
    // two bytes that make the bucket.
    for (int32_t& e : c.ends)
      if (rng() % 3 == 0) c.block[e - 2 - static_cast<int32_t>(rng() % (agree - 2))] ^= 0x41;
    Load(c.block);
    std::vector<int32_t> sorted = Sort(c.ends, count <= 10 && rng() % 2);
    ASSERT_EQ(sorted, PlainOrder(c.ends)) << "round " << round;
  }
}

}  // namespace
}  // namespace zelk
