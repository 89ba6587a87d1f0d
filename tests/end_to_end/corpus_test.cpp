// Every file of the benchmark corpus through the real binary and back: whole
// at the default block size and at 16 MiB, and a 1 MiB slice of each at
// 1 KiB blocks; listing each archive gives the file's size. The library
// packs every file from memory and through a reader and a writer into the
// command's archive, on any number of threads. Also every default-size
// block of the real files through both routes of the forward transform's
// sort. The corpus is built by the
// project's script when missing.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <zelk.h>

#include "end_to_end/run_zelk.h"
#include "library/streams.h"
#include "transform/forward_transform.h"
#include "transform_worker.h"

namespace zelk::test {
namespace {

// The files make-corpus.sh builds and lists in SHA256SUMS.
const char* const kCorpusFiles[] = {
    "linux-src.tar",     "perl-pod.txt",      "python-html.html",   "cc1plus.elf",
    "words.txt",         "cldr.xml",          "proj.sqlite",        "unihan.tsv",
    "syn-random.bin",    "syn-onebyte.bin",   "syn-period2.txt",    "syn-period1000.bin",
    "syn-fibonacci.txt", "syn-twice4m.bin",   "syn-dna.txt",        "syn-sparse.bin"};

std::set<std::string> ListedFiles(const std::string& corpus) {
  std::set<std::string> listed;
  std::ifstream sums(corpus + "/SHA256SUMS");
  for (std::string sum, name; sums >> sum >> name;) listed.insert(name);
  return listed;
}

bool Complete(const std::string& corpus) {
  std::set<std::string> listed = ListedFiles(corpus);
  for (const char* name : kCorpusFiles)
    if (!listed.count(name) || !std::filesystem::is_regular_file(corpus + "/" + name))
      return false;
  return true;
}

// Builds what is missing; the lock keeps test processes that run side by
// side from building the same file at once. The script exits with 2 when a
// file differs from the reference checksums, which is no concern here.
std::string Corpus() {
  const std::string corpus = RequiredEnv("ZELK_CORPUS");
  if (Complete(corpus)) return corpus;
  std::filesystem::create_directories(corpus);
  std::string command = "flock '" + corpus + "/.build-lock' bash '" +
                        RequiredEnv("ZELK_MAKE_CORPUS") + "' '" + corpus + "' >/dev/null";
  int status = std::system(command.c_str());
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2))
    throw std::runtime_error("building the corpus failed: " + command);
  std::set<std::string> listed = ListedFiles(corpus);
  if (listed != std::set<std::string>(std::begin(kCorpusFiles), std::end(kCorpusFiles)))
    throw std::runtime_error("the corpus in " + corpus + " holds other files than this test knows");
  if (!Complete(corpus)) throw std::runtime_error("the corpus in " + corpus + " is incomplete");
  return corpus;
}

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
                         [](const auto& p) { return Label(p.param); });

}  // namespace
}  // namespace zelk::test
