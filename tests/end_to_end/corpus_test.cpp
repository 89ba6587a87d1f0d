// Every file of the benchmark corpus through the real binary and back: whole
// at the default block size and at 16 MiB, and a 1 MiB slice of each at
// 1 KiB blocks. Also every default-size block of the real files through both
// routes of the forward transform's sort. The corpus is built by the
// project's script when missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <vector>

#include "end_to_end/corpus.h"
#include "end_to_end/run_zelk.h"
#include "transform/forward_transform.h"
#include "transform_worker.h"

namespace zelk::test {
namespace {

struct Setting {
  const char* label;
  const char* option;  // null: the default block size
  uint32_t blockSize;
  bool slice;          // a 1 MiB slice from the middle instead of the whole file
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.label; }

const Setting kSettings[] = {
    {"Default", nullptr, 4 << 20, false},
    {"Blocks16m", "-b16m", 16 << 20, false},
    {"Slice1k", "-b1k", 1024, true},
};

constexpr size_t kSlice = 1 << 20;
constexpr int kRunLimitSeconds = 600;

class CorpusRoundTrip
    : public ::testing::TestWithParam<std::tuple<const char*, Setting>> {};

TEST_P(CorpusRoundTrip, RestoresTheFile) {
  const auto& [name, setting] = GetParam();
  const std::string corpus = Corpus();
  ScratchDir dir;
  std::string original = ReadFile(corpus + "/" + name);
  std::string from = corpus;
  if (setting.slice) {
    original = original.substr((original.size() - std::min(original.size(), kSlice)) / 2, kSlice);
    from = dir / "in";
    WriteFile(dir / ("in/" + std::string(name)), original);
  }
  std::vector<std::string> args{"e"};
  if (setting.option) args.push_back(setting.option);
  args.push_back(dir / "arch");
  args.push_back(name);
  Outcome pack = RunZelk(from, args, kRunLimitSeconds);
  ASSERT_EQ(pack.status, 0) << Masked(pack.output);

  std::filesystem::create_directory(dir / "out");
  Outcome unpack = RunZelk(dir / "out", {"d", "../arch"}, kRunLimitSeconds);
  ASSERT_EQ(unpack.status, 0) << Masked(unpack.output);
  size_t blocks = (original.size() + setting.blockSize - 1) / setting.blockSize;
  EXPECT_EQ(static_cast<size_t>(std::count(unpack.output.begin(), unpack.output.end(), 'H')),
            blocks);
  EXPECT_TRUE(ReadFile(dir / ("out/_" + std::string(name))) == original)
      << "the restored file differs";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kCorpusFiles),
                                            ::testing::ValuesIn(kSettings)),
                         [](const auto& p) {
                           std::string label = std::string(std::get<1>(p.param).label) + "_" +
                                               std::get<0>(p.param);
                           for (char& c : label)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return label;
                         });

// The comparison sort and the fallback sort must give the same order on real
// data, so that an archive never depends on which of them ran.
class CorpusRoutes : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusRoutes, BothSortRoutesTransformEveryBlockAlike) {
  const std::string corpus = Corpus();
  std::string file = ReadFile(corpus + "/" + GetParam());
  constexpr int32_t kBlock = 4 << 20;
  std::unique_ptr<TransformWorker> worker = NewTransformWorker(kBlock);
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  for (size_t at = 0; at < file.size(); at += kBlock) {
    int32_t n = static_cast<int32_t>(std::min<size_t>(kBlock, file.size() - at));
    std::vector<uint8_t> symbols[2];
    int32_t primary[2];
    const SortRoute routes[2] = {SortRoute::kNeverFallback, SortRoute::kAlwaysFallback};
    for (int r = 0; r < 2; r++)
      primary[r] = TransformCopy(*worker, bytes + at, n, routes[r], symbols[r]);
    EXPECT_EQ(primary[0], primary[1]) << "block at " << at;
    EXPECT_TRUE(symbols[0] == symbols[1]) << "block at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoutes,
                         ::testing::Values("linux-src.tar", "perl-pod.txt", "python-html.html",
                                           "cc1plus.elf", "words.txt", "cldr.xml", "proj.sqlite",
                                           "unihan.tsv"),
                         [](const auto& p) {
                           std::string label = p.param;
                           for (char& c : label)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return label;
                         });

}  // namespace
}  // namespace zelk::test
