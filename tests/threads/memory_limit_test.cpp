// Packing on 2 to 8 threads with new limited to a share of what the run
// needs, at shares from where packing cannot start to where it completes:
// every run ends either with the archive that one thread writes or with
// "\nNot enough memory" and kStatusFatal, never with a crash (a destructor
// that allocates while a worker unwinds ends the process), and leaves only
// the files that were there before. The limit is the one of
// allocation_limit.h, so the test runs unchanged under the sanitizers; the
// command under an address-space limit is pack_memory_limit.sh.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <zelk.h>

#include "end_to_end/run_zelk.h"
#include "threads/allocation_limit.h"

namespace zelk::test {
namespace {

// Eight blocks that take different times: text, noise, long runs.
std::string Input() {
  static const char* const kWords[] = {"block ", "sort ", "archive ", "the ", "of ",
                                       "range ", "coder\n", "distance ", "zelk "};
  std::mt19937 random(29);
  std::string bytes;
  while (bytes.size() < 400000) bytes += kWords[random() % 9];
  while (bytes.size() < 700000) bytes.push_back(static_cast<char>(random()));
  while (bytes.size() < 1000000) bytes += std::string(300, 'a') + "xyz" + std::string(77, 'b');
  return bytes;
}

constexpr int32_t kBlockSize = 128 << 10;

// The shares of what a run needs that new is limited to, in percent.
// ThreadSanitizer packs about twenty times slower: it tries every fifth.
#if defined(__SANITIZE_THREAD__)
constexpr int kShareStep = 10;
#else
constexpr int kShareStep = 2;
#endif

int Pack(const ScratchDir& dir, int threads) {
  PackOptions options;
  options.blockSize = kBlockSize;
  options.threads = threads;
  return PackArchive(dir / "out.zk", {dir / "input"}, options);
}

TEST(PackMemoryLimitTest, EndsWithTheArchiveOrNotEnoughMemory) {
  ScratchDir dir;
  WriteFile(dir / "input", Input());
  ASSERT_EQ(Pack(dir, 1), 0);
  const std::string reference = ReadFile(dir / "out.zk");
  std::remove((dir / "out.zk").c_str());
  const Tree before = ReadTree(dir.path());

  for (int threads : {2, 3, 5, 8}) {
    size_t base = LiveBytes();
    TakePeakBytes();
    ASSERT_EQ(Pack(dir, threads), 0);
    size_t need = TakePeakBytes() - base;
    std::remove((dir / "out.zk").c_str());
    int packed = 0;
    int refused = 0;
    for (int percent = kShareStep; percent <= 100; percent += kShareStep) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(percent) + "%");
      int status;
      try {
        AllocationLimit limit(LiveBytes() + need * static_cast<size_t>(percent) / 100);
        status = Pack(dir, threads);
      } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()), "\nNot enough memory");
        EXPECT_EQ(failure.status(), kStatusFatal);
        EXPECT_EQ(ReadTree(dir.path()), before);
        refused++;
        continue;
      }
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(ReadFile(dir / "out.zk") == reference);
      std::remove((dir / "out.zk").c_str());
      EXPECT_EQ(ReadTree(dir.path()), before);
      packed++;
    }
    // The shares reach from one that refuses to one that packs.
    EXPECT_GT(refused, 0) << threads << " threads";
    EXPECT_GT(packed, 0) << threads << " threads";
  }
}

}  // namespace
}  // namespace zelk::test
