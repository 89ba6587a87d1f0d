// RunCompare and its run cache against full comparisons of the contexts,
// and RunSort's small ranges.
#include "transform/run_sort.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "forward_transform_blocks.h"
#include "transform/deep_sort.h"
#include "transform/sort_state.h"

namespace zelk {
namespace {

using forward_test::Block;

constexpr int32_t kBlockSize = 1 << 14;
// A stretch of period kPeriod over [kStretchStart, kStretchEnd): positions
// kPeriod apart inside it agree back to its start.
constexpr int32_t kPeriod = 7;
constexpr int32_t kStretchStart = 3000;
constexpr int32_t kStretchEnd = 9000;

class RunCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_ = std::make_unique<forward_test::PackingMemory>(kBlockSize);
    Block b(kBlockSize);
    for (uint8_t& c : b) c = static_cast<uint8_t>(rng_());
    for (int32_t i = kStretchStart + kPeriod; i < kStretchEnd; i++) b[i] = b[i - kPeriod];
    Load(b);
  }

  void Load(const Block& b) {
    t_ = memory_->StartSorting(b);
    BeginDeepSort(State(), State().length);
  }

  SortState& State() { return memory_->state(); }
  RunCache& Runs() { return memory_->state().runs; }

  // A pair of entries `distance` apart in the stretch, with a key base at a
  // depth above which they agree.
  struct Pair {
    int32_t low, high;
    int32_t depth;
  };
  Pair RandomPair(int32_t distance) {
    int32_t low = kStretchStart + 400 + static_cast<int32_t>(rng_() % 4000);
    int32_t agree = low - kStretchStart;
    return {low, low + distance, 5 + static_cast<int32_t>(rng_() % static_cast<uint32_t>(agree - 5))};
  }
  int Compare(int32_t a, int32_t b, int32_t depth) {
    return RunCompare(State(), t_ - depth + a, t_ - depth + b);
  }
  // 1 if a's context sorts after b's.
  int Expected(int32_t a, int32_t b) const { return forward_test::ContextLess(t_, b, a) ? 1 : 0; }

  std::mt19937 rng_{11};
  std::unique_ptr<forward_test::PackingMemory> memory_;
  uint8_t* t_ = nullptr;
};

// Pairs at the period and its multiples, at any depth, in any order: every
// answer is the full comparison's, and the swapped pair gets the opposite.
TEST_F(RunCompareTest, AnswersEqualFullComparisons) {
  for (int round = 0; round < 3000; round++) {
    Pair p = RandomPair(kPeriod * (1 + static_cast<int32_t>(rng_() % 3)));
    int expected = Expected(p.high, p.low);
    ASSERT_EQ(Compare(p.high, p.low, p.depth), expected) << "round " << round;
    ASSERT_EQ(Compare(p.low, p.high, p.depth), 1 - expected) << "round " << round;
  }
  EXPECT_GT(Runs().count, 0);
}

// The first comparison scans the stretch and stores it; a second pair at the
// same distance, at any depth inside it, is answered from that record
// without taking another, the swapped pair with the opposite answer.
TEST_F(RunCompareTest, LaterPairsInTheStretchAreServedByItsRecord) {
  Pair first{6000, 6000 + kPeriod, 100};
  int expected = Expected(first.high, first.low);
  ASSERT_EQ(Compare(first.high, first.low, first.depth), expected);
  ASSERT_EQ(Runs().count, 1);
  const RunRecord& record = Runs().records[1];
  EXPECT_EQ(Runs().distances[1], kPeriod);
  EXPECT_EQ(record.end, t_ - first.depth + first.high);
  for (int round = 0; round < 200; round++) {
    // The larger key address lies inside the record's stretch, the pair
    // agreeing above the key base.
    int32_t low = kStretchStart + 100 + static_cast<int32_t>(rng_() % 2000);
    int32_t depth = 5 + static_cast<int32_t>(rng_() % 80);
    ASSERT_EQ(Compare(low + kPeriod, low, depth), Expected(low + kPeriod, low));
    ASSERT_EQ(Compare(low, low + kPeriod, depth), Expected(low, low + kPeriod));
  }
  EXPECT_EQ(Runs().count, 1);
}

// A pair whose larger key address lies above the record's end scans down to
// that end only and moves the end up to its own key address.
TEST_F(RunCompareTest, APairAboveTheRecordExtendsIt) {
  int32_t low = kStretchStart + 1000;
  ASSERT_EQ(Compare(low + kPeriod, low, 600), Expected(low + kPeriod, low));
  const RunRecord& record = Runs().records[1];
  const uint8_t* end = record.end;
  int32_t length = record.length;
  ASSERT_EQ(Compare(low + 2 * kPeriod, low + kPeriod, 200),
            Expected(low + 2 * kPeriod, low + kPeriod));
  EXPECT_EQ(Runs().count, 1);
  EXPECT_EQ(record.end, t_ - 200 + low + 2 * kPeriod);
  EXPECT_EQ(record.length, length + static_cast<int32_t>(record.end - end));
}

// The cache holds records of the current block only: a record made wrong on
// purpose answers until the next block begins, and never after.
TEST_F(RunCompareTest, RecordsDoNotOutliveTheirBlock) {
  int32_t low = kStretchStart + 2000;
  int expected = Expected(low + kPeriod, low);
  ASSERT_EQ(Compare(low + kPeriod, low, 900), expected);
  Runs().records[1].flag ^= 1;
  EXPECT_EQ(Compare(low + kPeriod, low, 500), 1 - expected) << "the record is consulted";
  BeginDeepSort(State(), kBlockSize);
  EXPECT_EQ(Compare(low + kPeriod, low, 500), expected);
}

// With every record in use, a new run replaces the first shortest record,
// and only when it is longer.
TEST_F(RunCompareTest, AFullCacheKeepsTheLongerRuns) {
  for (int32_t shortest : {8, 200}) {
    SCOPED_TRACE(shortest);
    BeginDeepSort(State(), kBlockSize);
    Runs().count = kRunRecords;
    for (int32_t i = 1; i <= kRunRecords; i++) {
      Runs().records[i] = RunRecord{t_, i == 5 || i == 9 ? shortest : 1000, 0};
      Runs().distances[i] = 9999;
    }
    // The pair agrees over about 100 bytes below its key addresses.
    int32_t low = kStretchStart + 105;
    ASSERT_EQ(Compare(low + kPeriod, low, 5), Expected(low + kPeriod, low));
    if (shortest == 8) {
      EXPECT_EQ(Runs().distances[5], kPeriod);
      EXPECT_GT(Runs().records[5].length, 90);
      EXPECT_LT(Runs().records[5].length, 110);
    } else {
      EXPECT_EQ(Runs().distances[5], 9999);
    }
    EXPECT_EQ(Runs().distances[9], 9999);
  }
}

// Ten entries are ordered by RunCompare; eleven are partitioned on two words
// at a time, all equal until the copies' differences 300 bytes back, where
// the parts are small enough for the word insertion sort: no RunCompare.
TEST_F(RunCompareTest, TenEntriesInsertionSortedElevenPartitioned) {
  for (int count : {10, 11}) {
    SCOPED_TRACE(count);
    forward_test::Copies c = forward_test::CopiesAgreeingOver(count, 300, 12);
    Load(c.block);
    std::vector<int32_t> entries = c.ends;
    RunSort(State(), entries.data(), entries.data() + entries.size(), t_ - 153);
    EXPECT_EQ(entries, forward_test::ContextOrder(t_, c.ends));
    EXPECT_EQ(Runs().count > 0, count == 10);
  }
}

}  // namespace
}  // namespace zelk
