// The real corpus files mixed into 256 MiB (the input of the benchmark's
// block-size table) at large blocks: the block sizes come from the build
// (ZELK_MIX_BLOCK_MIB), 16 MiB in the large suite, 64 and 256 MiB in the
// huge one. Packing on one thread and on several gives the same archive,
// which restores the mix; every block transforms alike by both routes of
// the sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "end_to_end/corpus.h"
#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

constexpr size_t kMixBytes = size_t{256} << 20;
constexpr int32_t kBlockMiB[] = {ZELK_MIX_BLOCK_MIB};
constexpr int kRunLimitSeconds = 1800;

const std::string& Mix() {
  static const std::string mix = RealFilesMix(Corpus(), kMixBytes);
  return mix;
}

// Packs in.bin of dir on the given number of threads.
std::string Pack(const ScratchDir& dir, int32_t mib, const char* threads) {
  setenv("ZELK_THREADS", threads, 1);
  Outcome pack = RunZelk(dir / "in", {"e", "-b" + std::to_string(mib) + "m", dir / "arch", "in.bin"},
                         kRunLimitSeconds);
  unsetenv("ZELK_THREADS");
  EXPECT_EQ(pack.status, 0) << Masked(pack.output);
  return ReadFile(dir / "arch");
}

class CorpusMix : public ::testing::TestWithParam<int32_t> {};

TEST_P(CorpusMix, PacksAlikeOnOneThreadAndManyAndRoundTrips) {
  int32_t mib = GetParam();
  ScratchDir dir;
  WriteFile(dir / "in/in.bin", Mix());
  std::string many = Pack(dir, mib, "4");
  std::string one = Pack(dir, mib, "1");
  EXPECT_TRUE(one == many) << "the archives of one thread and four differ";

  std::filesystem::create_directory(dir / "out");
  Outcome unpack = RunZelk(dir / "out", {"d", "../arch"}, kRunLimitSeconds);
  ASSERT_EQ(unpack.status, 0) << Masked(unpack.output);
  size_t blocks = (kMixBytes + (size_t{1} << 20) * mib - 1) / ((size_t{1} << 20) * mib);
  EXPECT_EQ(static_cast<size_t>(std::count(unpack.output.begin(), unpack.output.end(), 'H')),
            blocks);
  EXPECT_TRUE(ReadFile(dir / "out/_in.bin") == Mix()) << "the restored mix differs";
}

TEST_P(CorpusMix, BothSortRoutesTransformEveryBlockAlike) {
  ExpectBothRoutesAlike(Mix(), GetParam() << 20);
}

INSTANTIATE_TEST_SUITE_P(Blocks, CorpusMix, ::testing::ValuesIn(kBlockMiB),
                         [](const auto& p) { return std::to_string(p.param) + "MiB"; });

}  // namespace
}  // namespace zelk::test
