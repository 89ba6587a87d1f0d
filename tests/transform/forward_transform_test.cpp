// The forward transform as packing runs it: known blocks, the coded stream
// of EncodeBlock, and the output of many generated blocks against the plain
// order of their contexts, by both sort routes.
#include "transform/forward_transform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <zelk.h>

#include "coder/coded_stream.h"
#include "coder/range_coder.h"
#include "forward_transform_blocks.h"
#include "transform/deep_sort.h"
#include "transform/sort_state.h"

namespace zelk {
namespace forward_test {
namespace {

const SortRoute kRoutes[] = {SortRoute::kAuto, SortRoute::kCompareFirst,
                             SortRoute::kAlwaysFallback, SortRoute::kNeverFallback};

std::string RouteName(SortRoute route) {
  switch (route) {
    case SortRoute::kAuto: return "packing's route";
    case SortRoute::kCompareFirst: return "comparison sort, falling back";
    case SortRoute::kAlwaysFallback: return "fallback sort";
    case SortRoute::kNeverFallback: return "comparison sort only";
  }
  return "";
}

Block Text(const std::string& s) { return Block(s.begin(), s.end()); }

// Every route gives the plain order's output for the block.
void ExpectTransform(const Block& b, const std::string& label) {
  TransformOutput expected = ExpectedTransform(b);
  for (SortRoute route : kRoutes)
    EXPECT_EQ(TransformAlone(b, route), expected) << label << ", " << RouteName(route);
}

TEST(TransformTest, KnownBlocks) {
  struct Case {
    std::string name;
    Block block;
    Block symbols;
    int32_t primary;
  };
  const std::vector<Case> cases = {
      {"ab", Text("ab"), Text("ba"), 1},
      {"ba", Text("ba"), Text("ba"), 0},
      {"banana", Text("banana"), Text("nnbaaa"), 2},
      {"abracadabra", Text("abracadabra"), Text("bdbcarraaaa"), 4},
      // Position 0 is the first entry of bucket 0.
      {"0 0 0 5", {0, 0, 0, 5}, {0, 0, 5, 0}, 3},
      {"a single byte", {42}, {42}, 0},
      {"one value", Block(1000, 'x'), Block(1000, 'x'), 999},
      {"first byte 255", {255, 1, 2}, {2, 255, 1}, 1},
      {"last byte 255", {1, 2, 255}, {2, 255, 1}, 2},
      {"all bytes 255", Block(300, 255), Block(300, 255), 299},
  };
  for (const Case& c : cases)
    for (SortRoute route : kRoutes)
      EXPECT_EQ(TransformAlone(c.block, route), (TransformOutput{c.symbols, c.primary}))
          << c.name << ", " << RouteName(route);
}

// A stored file's coded stream, as the packing loop makes it: EncodeBlock
// for every block and once more with length 0, then the flush.
Block EncodeBlocks(const std::vector<Block>& blocks, int32_t blockSize, SortRoute route) {
  PackingMemory memory(blockSize);
  memory.sorter().route = route;
  test::EncodedBytes out;
  for (const Block& b : blocks) {
    std::copy(b.begin(), b.end(), memory.blockStart());
    EncodeBlock(memory.sorter(), memory.coder(), out.encoder(), static_cast<int32_t>(b.size()));
  }
  EncodeBlock(memory.sorter(), memory.coder(), out.encoder(), 0);
  FlushCoder(out.coder());
  return out.Bytes();
}

// On every route, the stream coded straight from the transform outputs.
TEST(EncodeBlockTest, CodesEachBlocksOutputThenTheEnd) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  const std::vector<Block> blocks = {Text("banana"), StructuredBlock(5000, 1),
                                     fallback_test::PeriodicBlock(20000, 2, 2), Block(1, 0)};
  std::vector<TransformOutput> outputs;
  for (const Block& b : blocks) outputs.push_back(ExpectedTransform(b));
  Block expected = test::CodeStoredFile(outputs);
  for (SortRoute route : kRoutes)
    EXPECT_EQ(EncodeBlocks(blocks, 20000, route), expected) << RouteName(route);
}

// An empty file: the end record and the flush.
TEST(EncodeBlockTest, EmptyBlockEndsTheStream) {
  EXPECT_EQ(EncodeBlocks({}, 1024, SortRoute::kAuto), (Block{0, 0, 0, 0}));
}

// Sizes around the margin and well beyond it, either side of the length
// from which packing's route sorts by comparison and of the one below which
// a block maps the buckets it uses, every generated shape.
TEST(TransformDifferentialTest, EveryShapeAgreesWithThePlainOrder) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  for (const BlockCase& c : TransformCases())
    for (int32_t n : {300, kDirectFallbackLength - 1, kDirectFallbackLength, 4100, 30000,
                      kBucketMapLength - 1, kBucketMapLength})
      ExpectTransform(c.make(n), CaseLabel(c, n));
}

TEST(TransformDifferentialTest, EveryLengthUpTo300) {
  const std::vector<BlockCase> cases = {
      {"random over 2 values", [](int32_t n) { return fallback_test::RandomBlock(n, 2, 40); }},
      {"random bytes", [](int32_t n) { return fallback_test::RandomBlock(n, 256, 41); }},
      {"period 3", [](int32_t n) { return fallback_test::PeriodicBlock(n, 3, 42); }},
      {"one value 0", [](int32_t n) { return Block(n, 0); }},
      {"fibonacci", [](int32_t n) { return fallback_test::FibonacciBlock(n); }},
      {"structured", [](int32_t n) { return StructuredBlock(n, static_cast<uint32_t>(n)); }},
      {"zeros at the start",
       [](int32_t n) { return fallback_test::ZeroStartBlock(n, n / 2, 43); }},
      {"first byte 255", [](int32_t n) {
         Block b = fallback_test::RandomBlock(n, 3, 44);
         b[0] = 255;
         return b;
       }},
      {"last byte 255", [](int32_t n) {
         Block b = fallback_test::RandomBlock(n, 3, 45);
         b[n - 1] = 255;
         return b;
       }},
  };
  for (const BlockCase& c : cases)
    for (int32_t n = 1; n <= 300; n++) ExpectTransform(c.make(n), CaseLabel(c, n));
}

// Blocks made of pieces and copies of earlier bytes, where long shared
// contexts end at all depths and every anchor strategy is used.
TEST(TransformDifferentialTest, StructuredBlocks) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  for (uint32_t seed = 100; seed < 700; seed++) {
    int32_t n = 50 + static_cast<int32_t>(seed * 7919u % 3000);
    Block b = StructuredBlock(n, seed);
    ASSERT_EQ(TransformAlone(b), ExpectedTransform(b)) << "seed " << seed << ", " << n << " bytes";
  }
}

// The second stretch's contexts continue the first one's over the longer
// zero run, so comparisons read up to about n bytes below the block start.
// In memory sized to the block, with a previous block's symbols still in
// the symbol buffer, they must read zeros there.
TEST(TransformFaultTest, ContextsFarBelowTheMarginReadAsZero) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  const Block blocks[] = {ZerosStretchZerosStretch(10, 200, 9000, 1),
                          ZerosStretchZerosStretch(1, 100, 20000, 2)};
  for (const Block& b : blocks) {
    TransformOutput expected = ExpectedTransform(b);
    for (SortRoute route : {SortRoute::kCompareFirst, SortRoute::kNeverFallback}) {
      EXPECT_EQ(TransformAlone(b, route), expected) << RouteName(route);
      PackingMemory memory(1 << 16);
      memory.Transform(StructuredBlock(1 << 16, 3));
      EXPECT_EQ(memory.Transform(b, route), expected) << "after another block, "
                                                      << RouteName(route);
    }
  }
}

// A stop request set from another thread at moments spread over a block's
// sort, by each route: the transform ends with the interruption or runs to
// its end, and either way the same sorter then transforms the next block
// right.
TEST(TransformStopTest, TheSorterIsReadyForTheNextBlockAfterAStop) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  const Block block = StructuredBlock(1 << 20, 5);
  const Block next = StructuredBlock(1 << 16, 6);
  const TransformOutput expected = ExpectedTransform(next);
  PackingMemory memory(1 << 20);
  std::atomic<int> stop{0};
  memory.state().interrupted = &stop;
  memory.coder().interrupted = &stop;
  int stopped = 0;
  for (SortRoute route : kRoutes) {
    for (int delayUs : {0, 200, 1000, 5000, 20000}) {
      stop.store(0);
      std::thread stopper([&stop, delayUs] {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        stop.store(1);
      });
      try {
        memory.Transform(block, route);
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::kInterrupted);
        stopped++;
      }
      stopper.join();
      stop.store(0);
      EXPECT_EQ(memory.Transform(next, route), expected)
          << RouteName(route) << ", stopped after " << delayUs << " us";
    }
  }
  EXPECT_GT(stopped, 0);
}

// Blocks where indiana's same-bucket scan passes over marks of
// WordInsertionSort's later tie groups: taking back every negative slot
// between the cursors instead of its own ones corrupts the order.
TEST(TransformFaultTest, PendingTieMarksSurviveIndiana) {
  struct Seeded {
    int32_t n;
    uint32_t seed;
  };
  for (Seeded s : {Seeded{771, 536559}, Seeded{1265, 327985}, Seeded{1429, 213341}}) {
    Block b = StructuredBlock(s.n, s.seed);
    TransformOutput expected = ExpectedTransform(b);
    for (SortRoute route : {SortRoute::kCompareFirst, SortRoute::kNeverFallback})
      EXPECT_EQ(TransformAlone(b, route), expected) << "seed " << s.seed << ", "
                                                    << RouteName(route);
  }
}

// The block repeats 2 1 0 255 and k zeros and ends in 2 1 0: the elements
// near the end have their before-partners beyond the block, where the spare
// byte 255 would pass the byte check. Such a partner counts as a difference.
TEST(TransformFaultTest, BeforePartnersBeyondTheBlockCountAsADifference) {
  for (int32_t zeros : {34, 40, 60}) {
    Block unit = {2, 1, 0, 255};
    unit.insert(unit.end(), static_cast<size_t>(zeros), 0);
    Block b;
    for (int i = 0; i < 6; i++) b.insert(b.end(), unit.begin(), unit.end());
    b.insert(b.end(), {2, 1, 0});
    ExpectTransform(b, std::to_string(zeros) + " zeros");
  }
}

// A block of period 3 with its phase shifted in a few places. Among the
// groups that RunSort's two-word partition splits off and WordQuickSort
// partitions on one word, one has a same-bucket anchor whose partners lie
// in the group itself, not yet in their final slots: the middle part must
// agree with the anchor's element over enough words to rule that out.
TEST(TransformFaultTest, SameBucketPartnersAreFinal) {
  const std::vector<std::pair<std::string, int>> pieces = {
      {"00", 1}, {"012", 21}, {"01", 1}, {"012", 88}, {"0", 1}, {"012", 63},
      {"0", 1},  {"012", 60}, {"02", 1}, {"20", 11},  {"220", 1}};
  Block b;
  for (const auto& [digits, times] : pieces)
    for (int i = 0; i < times; i++)
      for (char d : digits) b.push_back(static_cast<uint8_t>(d - '0'));
  ExpectTransform(b, "period 3, phase shifts");
}

// A comparison sort that exceeds its budget is abandoned with nothing left
// behind: the fallback sort gives the block's output, the deep sort's
// tables are released, and the next block starts clean.
TEST(TransformFallbackTest, AbandonedSortLeavesNothingBehind) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  PackingMemory memory(1 << 16);
  Block periodic = fallback_test::PeriodicBlock(1 << 16, 2, 5);
  EXPECT_EQ(memory.Transform(periodic), ExpectedTransform(periodic));
  EXPECT_LT(memory.state().budget, 0) << "the block was meant to exceed the budget";
  EXPECT_FALSE(memory.state().deep.anchorsAllocated);
  EXPECT_EQ(memory.state().deep.markedSlots, nullptr);
  Block text = TextBlock(1 << 16, 6);
  EXPECT_EQ(memory.Transform(text), ExpectedTransform(text));
  EXPECT_GE(memory.state().budget, 0);
}

// Two stretches of the period-2 pattern 1 0, 2000 bytes each after random
// bytes of its own: their entries agree in pairs over up to 2000 context
// bytes, and a partition of such a group often leaves most of it in one
// outer part. The sort finishes by comparison, within the nesting limit.
TEST(TransformFallbackTest, LongRepeatedStretchesSortByComparison) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  std::mt19937 rng(8);
  Block b;
  for (int stretch = 0; stretch < 3; stretch++) {
    for (int i = 0; i < 64; i++) b.push_back(static_cast<uint8_t>(rng()));
    if (stretch < 2)
      for (int i = 0; i < 1000; i++) b.insert(b.end(), {1, 0});
  }
  PackingMemory memory(static_cast<int32_t>(b.size()));
  EXPECT_EQ(memory.Transform(b), ExpectedTransform(b));
  EXPECT_TRUE(SortedByComparison(memory));
}

// A short block walks only the buckets it uses: on one sorter, whatever
// earlier blocks of other bytes and lengths left in the other buckets must
// not reach its order.
TEST(TransformDifferentialTest, BlocksAfterOthersOnOneSorter) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  const Block blocks[] = {
      block_generators::RandomBlock(kBucketMapLength, 256, 50),
      block_generators::RandomBlock(5000, 3, 51),
      StructuredBlock(kBucketMapLength - 1, 52),
      block_generators::RandomBlock(kDirectFallbackLength, 256, 53),
      block_generators::PeriodicBlock(20000, 7, 54),
      block_generators::RandomBlock(9000, 16, 55),
  };
  PackingMemory memory(kBucketMapLength);
  int k = 0;
  for (const Block& b : blocks) ExpectBothRoutes(memory, b, "block " + std::to_string(k++));
}

// A sorter given no bucket tables gets them from the first block that the
// comparison sort takes.
TEST(TransformTest, BucketTablesComeWithTheFirstComparedBlock) {
  Block b = block_generators::RandomBlock(3000, 4, 60);
  auto n = static_cast<int32_t>(b.size());
  std::unique_ptr<test::TransformWorker> worker(new test::TransformWorker);
  InitMemory(worker->sorter.memory, n);
  std::vector<uint8_t> fallback, compared;
  int32_t primary = test::TransformCopy(*worker, b.data(), n, SortRoute::kAlwaysFallback, fallback);
  EXPECT_FALSE(worker->sorter.tables);
  EXPECT_EQ(test::TransformCopy(*worker, b.data(), n, SortRoute::kCompareFirst, compared), primary);
  EXPECT_TRUE(worker->sorter.tables);
  EXPECT_EQ(compared, fallback);
}

TEST(TransformFallbackTest, AnchorTablesThatCannotBeAllocatedEndTheRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reports the impossible allocation itself";
#else
  try {
    AllocateSortMemory(SIZE_MAX / 2);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::kNotEnoughMemory);
    EXPECT_STREQ(f.what(), "\nNot enough memory");
    EXPECT_EQ(f.status(), kStatusFatal);
  }
#endif
}

}  // namespace
}  // namespace forward_test
}  // namespace zelk
