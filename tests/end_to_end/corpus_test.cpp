// Every file of the benchmark corpus through the real binary and back: whole
// at the default block size and at 16 MiB, and a 1 MiB slice of each at
// 1 KiB blocks; listing each archive gives the file's size. The library
// packs every file from memory and through a reader and a writer into the
// command's archive, on any number of threads. Also every default-size
// block of the real files through both routes of the forward transform's
// sort. The corpus is built by the
// project's script when missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include <zelk.h>

#include "end_to_end/corpus.h"
#include "end_to_end/run_zelk.h"
#include "library/streams.h"

namespace zelk::test {
namespace {

// A test name made of a file name: letters and digits, '_' for the rest.
std::string Label(std::string name) {
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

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

  // Listing gives the restored size without restoring.
  std::filesystem::remove(dir / ("out/_" + std::string(name)));
  Outcome listed = RunZelk(dir / "out", {"l", "../arch"}, kRunLimitSeconds);
  ASSERT_EQ(listed.status, 0) << Masked(listed.output);
  std::string size = std::to_string(original.size());
  std::string column = std::string(12 - std::min<size_t>(12, size.size()), ' ') + size;
  EXPECT_EQ(Masked(listed.output), kBanner + ("\n" + column + " " + name) +
                                       ("\n" + column + " total, 1 file") + kTotalTime);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kCorpusFiles),
                                            ::testing::ValuesIn(kSettings)),
                         [](const auto& p) {
                           return Label(std::string(std::get<1>(p.param).label) + "_" +
                                        std::get<0>(p.param));
                         });

// Every corpus file packed on 1, 2, 3 and 8 threads gives one archive, at the
// default blocks and at 64 KiB blocks (many blocks per file), and restores on
// 1 and 8 threads to the file.
class CorpusThreads : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusThreads, ArchivesAndRestoresDoNotDependOnTheThreadCount) {
  const std::string corpus = Corpus();
  const std::string name = GetParam();
  const std::string original = ReadFile(corpus + "/" + name);
  for (int32_t blockSize : {4 << 20, 64 << 10}) {
    SCOPED_TRACE(blockSize);
    ScratchDir dir;
    std::string single;
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(threads);
      PackOptions options;
      options.blockSize = blockSize;
      options.threads = threads;
      ASSERT_EQ(PackArchive(dir / "arch", {corpus + "/" + name}, options), 0);
      if (threads == 1)
        single = ReadFile(dir / "arch");
      else
        EXPECT_TRUE(ReadFile(dir / "arch") == single) << "the archive differs";
    }
    for (int threads : {1, 8}) {
      SCOPED_TRACE(threads);
      std::string out = dir / ("out" + std::to_string(threads));
      std::filesystem::create_directory(out);
      UnpackOptions options;
      options.directory = out;
      options.threads = threads;
      ASSERT_EQ(UnpackArchive(dir / "arch", options), 0);
      EXPECT_TRUE(ReadFile(out + "/_" + corpus + "/" + name) == original) << "the file differs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusThreads, ::testing::ValuesIn(kCorpusFiles),
                         [](const auto& p) {
                           std::string label = p.param;
                           for (char& c : label)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return label;
                         });

// The command's archive of the file is what the library makes of it from
// memory and from a reader of the file through a writer, and unpacking it in
// memory restores the file.
class CorpusStreams : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusStreams, MemoryAndCallbackArchivesAreTheCommands) {
  const std::string corpus = Corpus();
  const std::string name = GetParam();
  ScratchDir dir;
  Outcome pack = RunZelk(corpus, {"e", dir / "arch", name}, kRunLimitSeconds);
  ASSERT_EQ(pack.status, 0) << Masked(pack.output);
  const std::string command = ReadFile(dir / "arch");
  const std::string original = ReadFile(corpus + "/" + name);

  EXPECT_TRUE(PackToMemory({MemorySource(name, original.data(), original.size())}) == command)
      << "packed from memory";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
      std::fopen((corpus + "/" + name).c_str(), "rb"), std::fclose);
  ASSERT_TRUE(in);
  Reader read = [&in](void* data, size_t size) -> long {
    size_t got = std::fread(data, 1, size, in.get());
    return std::ferror(in.get()) ? -1 : static_cast<long>(got);
  };
  std::string written;
  PackToWriter({{name, read, 0}}, AppendingWriter(written));
  EXPECT_TRUE(written == command) << "packed from a reader through a writer";

  std::vector<UnpackedEntry> restored = UnpackFromMemory(command.data(), command.size());
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].name, name);
  EXPECT_TRUE(restored[0].data == original) << "the restored file differs";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusStreams, ::testing::ValuesIn(kCorpusFiles),
                         [](const auto& p) { return Label(p.param); });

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
                         [](const auto& p) { return Label(p.param); });

}  // namespace
}  // namespace zelk::test
