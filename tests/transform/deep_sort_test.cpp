// DeepSort's choice of anchors, seen through what it leaves behind: a group
// that an anchor served was ordered by indiana without a single comparison,
// so the run cache, which every RunSort comparison of a small group writes
// to, is still empty.
#include "transform/deep_sort.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "forward_transform_blocks.h"
#include "transform/run_sort.h"
#include "transform/sort_state.h"

namespace zelk {
namespace {

using forward_test::Block;

// Groups reach DeepSort agreeing on their first 150 context bytes, with the
// key base 153 bytes below the block start.
constexpr int32_t kGroupDepth = 153;
constexpr int32_t kBlockSize = 1 << 13;
// Copies of the shared stretches lie this far apart, in chunks of their own.
constexpr int32_t kCopySpacing = 512;

class DeepSortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_ = std::make_unique<forward_test::PackingMemory>(kBlockSize);
    block_ = RandomBytes(kBlockSize);
  }
  void TearDown() override { EndDeepSort(State()); }

  SortState& State() { return memory_->state(); }

  Block RandomBytes(int32_t k) {
    Block b(static_cast<size_t>(k));
    for (uint8_t& c : b) c = static_cast<uint8_t>(rng_());
    return b;
  }
  Block Periodic(int32_t period, int32_t length) {
    Block unit = RandomBytes(period);
    Block b;
    for (int32_t i = 0; i < length; i++) b.push_back(unit[i % period]);
    return b;
  }

  // Writes copy i of `bytes` so that its last byte lands on the position
  // kCopySpacing * (i + 1) + end, and returns that position. The byte in
  // front of every copy differs from copy to copy.
  int32_t PutCopy(int i, const Block& bytes, int32_t end) {
    int32_t last = kCopySpacing * (i + 1) + end;
    int32_t start = last - static_cast<int32_t>(bytes.size()) + 1;
    std::copy(bytes.begin(), bytes.end(), block_.begin() + start);
    block_[start - 1] = static_cast<uint8_t>(11 * i + 5);
    return last;
  }
  void Put(int32_t at, const Block& bytes) {
    std::copy(bytes.begin(), bytes.end(), block_.begin() + at);
  }

  // Makes the block the one being sorted, with fresh deep-sort state.
  void Begin() {
    t_ = memory_->StartSorting(block_);
    BeginDeepSort(State(), kBlockSize);
  }

  int32_t* Slot(int32_t s) { return memory_->suffixArray() + s; }
  int32_t Bucket(int32_t e) const { return PairValue(t_, e); }

  // Puts the positions, all of one bucket, into the slots from `slot` on.
  int32_t* Place(int32_t slot, const std::vector<int32_t>& positions) {
    std::copy(positions.begin(), positions.end(), Slot(slot));
    return Slot(slot) + positions.size();
  }
  // Makes slots [first, last) bucket g's range of directly sorted entries.
  void SetBucketRange(int32_t g, int32_t first, int32_t last) {
    State().bucketStart[g] = first;
    State().bucketEnd[g] = last;
  }

  // Sorts the group in the slots from `slot` on with DeepSort as its
  // bucket's turn, and checks the order. Returns whether any RunSort
  // comparison was made.
  bool DeepSortGroup(int32_t slot, const std::vector<int32_t>& group) {
    int32_t* last = Place(slot, group);
    State().currentBucket = Bucket(group[0]);
    ResetRunCache(State().runs, t_, kBlockSize);
    DeepSort(State(), Slot(slot), last, t_ - kGroupDepth);
    EXPECT_EQ(std::vector<int32_t>(Slot(slot), last), forward_test::ContextOrder(t_, group));
    return State().runs.count > 0;
  }

  std::mt19937 rng_{7};
  std::unique_ptr<forward_test::PackingMemory> memory_;
  Block block_;
  uint8_t* t_ = nullptr;
};

// After strategy: copies of a stretch followed by the same d bytes. The
// elements at the ends of the d bytes order like their partners d places
// back, the stretch ends, sorted before as a group of another bucket.
TEST_F(DeepSortTest, AfterDistance31IsUsedAnd32IsNot) {
  for (int32_t d : {1, 31, 32}) {
    SCOPED_TRACE(d);
    Block stretch = RandomBytes(200);
    Block tail = RandomBytes(d);
    std::vector<int32_t> partners, elements;
    for (int i = 0; i < 3; i++) {
      Block copy = stretch;
      copy.insert(copy.end(), tail.begin(), tail.end());
      int32_t e = PutCopy(i, copy, 90);
      elements.push_back(e);
      partners.push_back(e - d);
    }
    Begin();
    ASSERT_NE(Bucket(partners[0]), Bucket(elements[0]));
    SetBucketRange(Bucket(partners[0]), 0, 3);
    DeepSortGroup(0, partners);
    EXPECT_EQ(DeepSortGroup(3, {elements[2], elements[0], elements[1]}), d >= 32);
    EndDeepSort(State());
  }
}

// Before strategy: copies of a stretch followed by the same m bytes; the
// elements at the stretch ends order like their partners m places on.
TEST_F(DeepSortTest, BeforeDistance31IsUsedAnd32IsNot) {
  for (int32_t m : {1, 31, 32}) {
    SCOPED_TRACE(m);
    Block stretch = RandomBytes(200);
    Block tail = RandomBytes(m);
    std::vector<int32_t> partners, elements;
    for (int i = 0; i < 3; i++) {
      Block copy = stretch;
      copy.insert(copy.end(), tail.begin(), tail.end());
      int32_t e = PutCopy(i, copy, 90);
      partners.push_back(e);
      elements.push_back(e - m);
    }
    Begin();
    ASSERT_NE(Bucket(partners[0]), Bucket(elements[0]));
    SetBucketRange(Bucket(partners[0]), 0, 3);
    DeepSortGroup(0, partners);
    EXPECT_EQ(DeepSortGroup(3, {elements[1], elements[2], elements[0]}), m >= 32);
    EndDeepSort(State());
  }
}

// Same-bucket strategy: the copies are periodic with period c, so an
// element's partner c places back lies in the same bucket, in a group of it
// sorted before.
TEST_F(DeepSortTest, SameBucketDistance31IsUsedAnd32IsNot) {
  for (int32_t c : {1, 31, 32}) {
    SCOPED_TRACE(c);
    Block stretch = Periodic(c, 260 + c);
    std::vector<int32_t> partners, elements;
    for (int i = 0; i < 3; i++) {
      int32_t e = PutCopy(i, stretch, 100);
      elements.push_back(e);
      partners.push_back(e - c);
    }
    Begin();
    ASSERT_EQ(Bucket(partners[0]), Bucket(elements[0]));
    SetBucketRange(Bucket(elements[0]), 0, 6);
    DeepSortGroup(0, partners);
    EXPECT_EQ(DeepSortGroup(3, {elements[2], elements[1], elements[0]}), c >= 32);
    EndDeepSort(State());
  }
}

// An anchor serves only its own chunk of 128 positions: a partner at 127
// (mod 128) never serves an element at 128, in either direction.
TEST_F(DeepSortTest, AnchorsServeOnlyTheirOwnChunk) {
  struct Case {
    bool after;         // the partner lies before the element
    int32_t lowerEnd;   // offset of the lower of partner and element
    bool served;
  };
  for (const Case& k : {Case{true, 126, true}, Case{true, 127, false}, Case{false, 126, true},
                        Case{false, 127, false}}) {
    SCOPED_TRACE(testing::Message() << (k.after ? "after " : "before ") << k.lowerEnd);
    Block stretch = RandomBytes(200);
    Block tail = RandomBytes(1);
    std::vector<int32_t> partners, elements;
    for (int i = 0; i < 3; i++) {
      Block copy = stretch;
      copy.insert(copy.end(), tail.begin(), tail.end());
      int32_t higher = PutCopy(i, copy, k.lowerEnd + 1);
      partners.push_back(k.after ? higher - 1 : higher);
      elements.push_back(k.after ? higher : higher - 1);
    }
    Begin();
    ASSERT_NE(Bucket(partners[0]), Bucket(elements[0]));
    SetBucketRange(Bucket(partners[0]), 0, 3);
    DeepSortGroup(0, partners);
    EXPECT_EQ(DeepSortGroup(3, {elements[1], elements[0], elements[2]}), !k.served);
    EndDeepSort(State());
  }
}

// The first element has an anchor m = 3 places on, in another bucket; the
// second one differs from it in the byte m places on, and has an anchor
// c = 5 places back in the same bucket. The before check fails, and then the
// whole group is compared (one RunSort comparison for two entries), without
// the same-bucket anchor being tried.
TEST_F(DeepSortTest, FailedBeforeCheckSendsTheWholeGroupToRunSort) {
  const int32_t m = 3;
  const int32_t c = 5;
  Block stretch = Periodic(c, 260);
  Block tail = RandomBytes(m);
  std::vector<int32_t> ends;
  for (int i = 0; i < 3; i++) {
    Block copy = stretch;
    copy.insert(copy.end(), tail.begin(), tail.end());
    if (i == 1) copy.back() ^= 1;
    ends.push_back(PutCopy(i, copy, 64) - m);
  }
  Begin();
  // Bucket of the tails: copies 0 and 2, sorted. Bucket of the stretches:
  // copies 1 and 2 at c places back, sorted, then the group.
  std::vector<int32_t> tails = {ends[0] + m, ends[2] + m};
  ASSERT_NE(Bucket(tails[0]), Bucket(ends[0]));
  SetBucketRange(Bucket(tails[0]), 0, 2);
  DeepSortGroup(0, tails);
  SetBucketRange(Bucket(ends[0]), 2, 6);
  DeepSortGroup(2, {ends[1] - c, ends[2] - c});
  ResetRunCache(State().runs, t_, kBlockSize);
  int32_t* last = Place(4, {ends[0], ends[1]});
  DeepSort(State(), Slot(4), last, t_ - kGroupDepth);
  EXPECT_EQ(std::vector<int32_t>(Slot(4), last),
            forward_test::ContextOrder(t_, {ends[0], ends[1]}));
  EXPECT_EQ(State().runs.count, 1);
}

// indiana takes back exactly the slots it marked. A slot of the bucket that
// reads negative without being one of them (a tie group of WordInsertionSort
// waiting for its turn) lies between the anchor and the other partner; it is
// passed over and left as it is.
TEST_F(DeepSortTest, IndianaLeavesOtherMarksAlone) {
  const int32_t c = 4;
  Block stretch = Periodic(c, 300);
  std::vector<int32_t> elements;
  for (int i = 0; i < 3; i++) elements.push_back(PutCopy(i, stretch, 100));
  Begin();
  int32_t g = Bucket(elements[0]);
  SetBucketRange(g, 0, 5);
  DeepSortGroup(0, {elements[0] - c, elements[1] - c, elements[2] - c});
  // The middle partner's slot becomes a pending mark; its element leaves
  // the group.
  int32_t middle = *Slot(1);
  *Slot(1) = ~middle;
  std::vector<int32_t> group;
  for (int32_t e : elements)
    if (e - c != middle) group.push_back(e);
  const int32_t kSentinel = 0x5EE5;
  *Slot(5) = kSentinel;
  EXPECT_FALSE(DeepSortGroup(3, group));
  EXPECT_EQ(*Slot(1), ~middle);
  EXPECT_GE(*Slot(0), 0);
  EXPECT_GE(*Slot(2), 0);
  EXPECT_EQ(*Slot(5), kSentinel);
}

// Copies of one stretch; in each, the positions at offsets 60 and 80 of one
// chunk are sorted in turn.
TEST_F(DeepSortTest, AnchorsAreTheLowestSortedPositionOfTheirChunk) {
  Block stretch = RandomBytes(240);
  std::vector<int32_t> at60, at80;
  for (int i = 0; i < 3; i++) {
    at80.push_back(PutCopy(i, stretch, 80));
    at60.push_back(at80.back() - 20);
  }
  Begin();
  const DeepSortState& ds = State().deep;
  DeepSortGroup(0, {at60[0]});
  EXPECT_FALSE(ds.anchorsAllocated) << "a single entry needs no anchors";

  SetBucketRange(Bucket(at80[0]), 0, 3);
  DeepSortGroup(0, at80);
  ASSERT_TRUE(ds.anchorsAllocated);
  int32_t k = at80[0] >> kChunkShift;
  EXPECT_EQ(ds.anchorOffset[k], 80);
  SetBucketRange(Bucket(at60[0]), 3, 6);
  DeepSortGroup(3, at60);
  EXPECT_EQ(ds.anchorOffset[k], 60) << "a lower position replaces the anchor";
  EXPECT_EQ(*ds.anchorSlot[k], at60[0]);
  DeepSortGroup(6, {at80[1], at80[0]});
  EXPECT_EQ(ds.anchorOffset[k], 60) << "a higher one does not";
  EXPECT_EQ(*ds.anchorSlot[k], at60[0]);
  EndDeepSort(State());
  EXPECT_FALSE(ds.anchorsAllocated);
}

}  // namespace
}  // namespace zelk
