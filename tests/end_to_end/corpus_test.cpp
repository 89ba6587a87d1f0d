// Every file of the benchmark corpus through the real binary and back: whole
// at the default block size and at 16 MiB, and a 1 MiB slice of each at
// 1 KiB blocks. Also every default-size block of the real files through both
// routes of the forward transform's sort. The corpus is built by the
// project's script when missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "end_to_end/corpus.h"
#include "end_to_end/run_zelk.h"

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
  ExpectBothRoutesAlike(ReadFile(Corpus() + "/" + GetParam()), 4 << 20);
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
