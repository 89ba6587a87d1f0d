// Systematic damage: every truncation of a few small archives and single-bit
// flips of their first bytes, each unpacked in a child process under a
// watchdog. A run must end in success or in one of unpacking's defined
// failures, never in a signal or a hang; it writes nothing outside the
// scratch directory; the entry being restored when damage is found leaves no
// file behind, and every entry stored wholly before the damage is restored
// intact.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <zelk.h>

#include "driver/restored_file.h"
#include "fuzz/sandbox.h"

namespace zelk {
namespace {

using fuzz::Bytes;
using fuzz::Sandbox;
using Files = std::map<std::string, std::string>;

enum class Outcome { kRestored, kRefused, kInvalidSignature, kDamaged, kCantWrite, kUndefined,
                     kSignal, kTimeout };

const char* const kOutcomeNames[] = {"restored", "entry refused", "Invalid signature",
                                     "Damaged archive", "Can't write output", "undefined failure",
                                     "signal", "timeout"};

// Child exit codes for the failures, in the order of the outcomes above.
const char* const kFailureMessages[] = {"\nInvalid signature", "\nDamaged archive",
                                        "\nCan't write output"};
constexpr int kFirstFailureCode = 2;
constexpr int kUndefinedCode = 9;
constexpr unsigned kWatchdogSeconds = 20;

struct UnpackRun {
  Outcome outcome;
  std::string console;  // what the run printed: progress lines only
  Files restored;
};

std::string ReadAll(int fd) {
  std::string text;
  char chunk[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
  return text;
}

// Unpacks the archive in a child process: a crash, a sanitizer report or a
// hang ends the child, not the test, and is reported with the case.
UnpackRun UnpackInChild(const Sandbox& sandbox, const Bytes& archive, int consoleFd) {
  sandbox.Write("archive.zk", archive);
  if (ftruncate(consoleFd, 0) != 0) ADD_FAILURE() << "cannot empty the console file";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    alarm(kWatchdogSeconds);
    // A file written relative to the working directory would land in the
    // root, where CheckRun finds it.
    if (chdir(sandbox.root().c_str()) != 0) _exit(kUndefinedCode);
    std::FILE* console = fdopen(dup(consoleFd), "w");
    UnpackOptions options;
    options.console = console;
    options.directory = sandbox.scratch();
    int code = 0;
    try {
      code = UnpackArchive(sandbox.archive(), options) == 0 ? 0 : 1;
    } catch (const Failure& failure) {
      code = kUndefinedCode;
      for (int i = 0; i < 3; i++)
        if (failure.what() == std::string(kFailureMessages[i])) code = kFirstFailureCode + i;
    }
    std::fclose(console);
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  UnpackRun run;
  if (WIFSIGNALED(status))
    run.outcome = WTERMSIG(status) == SIGALRM ? Outcome::kTimeout : Outcome::kSignal;
  else if (WEXITSTATUS(status) <= kUndefinedCode)
    run.outcome = static_cast<Outcome>(WEXITSTATUS(status));
  else
    run.outcome = Outcome::kSignal;  // a sanitizer's exit
  run.console = ReadAll(consoleFd);
  run.restored = sandbox.Restored();
  sandbox.ClearScratch();
  return run;
}

// The output name of the entry whose progress line is still open at the end
// of the console text, or "" when every entry that started also finished.
std::string UnfinishedEntry(const std::string& console) {
  size_t line = console.rfind("\n>");
  if (line == std::string::npos || console.find('\t', line) != std::string::npos) return "";
  size_t colon = console.rfind(": ");
  return console.substr(line + 2, colon - line - 2);
}

struct StoredFile {
  std::string name;  // the restored name, "_" + stored name
  std::string bytes;
};

struct GoldenCase {
  const char* archive;
  std::vector<const char*> files;  // the stored files, in entry order
};

// Text, binary, several files with a failed entry among them, several blocks.
const GoldenCase kArchives[] = {
    {"text-flat.zk", {"text-flat"}},
    {"sparse.zk", {"sparse"}},
    {"several-files.zk", {"banana", "empty", "runs", "text-flat"}},
    {"multi-block-1k.zk", {"text-flat"}},
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PrintTo(const GoldenCase& golden, std::ostream* os) { *os << golden.archive; }

class DamageTest : public ::testing::TestWithParam<GoldenCase> {
 protected:
  void SetUp() override {
    const char* golden = std::getenv("ZELK_GOLDEN");
    ASSERT_NE(golden, nullptr) << "ZELK_GOLDEN names the folder of golden archives";
    std::string text = ReadFile(std::string(golden) + "/" + GetParam().archive);
    archive_.assign(text.begin(), text.end());
    ASSERT_FALSE(archive_.empty());
    for (const char* name : GetParam().files)
      stored_.push_back({std::string("_") + name, ReadFile(std::string(golden) + "/in/" + name)});
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    consoleFile_.reset(console);
  }

  void TearDown() override {
    std::printf("%s:", GetParam().archive);
    for (const auto& [outcome, count] : tally_)
      std::printf(" %s %d;", kOutcomeNames[static_cast<int>(outcome)], count);
    std::printf(" restored with other bytes %d\n", altered_);
  }

  UnpackRun Unpack(const Bytes& archive) {
    UnpackRun run = UnpackInChild(sandbox_, archive, fileno(consoleFile_.get()));
    tally_[run.outcome]++;
    return run;
  }

  // The checks that hold for every damaged archive. Returns how many entries
  // from the front were restored intact.
  size_t CheckRun(const UnpackRun& run, const std::string& what) {
    EXPECT_TRUE(run.outcome == Outcome::kRestored || run.outcome == Outcome::kRefused ||
                run.outcome == Outcome::kInvalidSignature || run.outcome == Outcome::kDamaged)
        << what << ": " << kOutcomeNames[static_cast<int>(run.outcome)];
    EXPECT_EQ(sandbox_.RootNames(), (std::vector<std::string>{"archive.zk", "scratch"})) << what;
    std::string unfinished = UnfinishedEntry(run.console);
    if (run.outcome == Outcome::kDamaged && !unfinished.empty()) {
      for (const auto& [name, bytes] : run.restored)
        EXPECT_NE(PrintableName(name), unfinished) << what << ": the damaged entry was left behind";
    }
    size_t intact = 0;
    while (intact < stored_.size()) {
      auto found = run.restored.find(stored_[intact].name);
      if (found == run.restored.end() || found->second != stored_[intact].bytes) break;
      intact++;
    }
    return intact;
  }

  Bytes archive_;
  std::vector<StoredFile> stored_;
  Sandbox sandbox_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> consoleFile_{nullptr, std::fclose};
  std::map<Outcome, int> tally_;
  int altered_ = 0;  // successes whose bytes differ: the format has no checksum
};

// Cutting the archive anywhere loses data, so every cut is reported; the
// entries that lie wholly before the cut are restored, and nothing else.
TEST_P(DamageTest, EveryTruncationIsReportedAndKeepsTheEntriesBeforeIt) {
  UnpackRun whole = Unpack(archive_);
  ASSERT_EQ(whole.outcome, Outcome::kRestored);
  ASSERT_EQ(CheckRun(whole, "whole archive"), stored_.size());
  size_t before = 0;
  for (size_t length = 0; length < archive_.size(); length++) {
    std::string what = "cut to " + std::to_string(length) + " bytes";
    UnpackRun run = Unpack(Bytes(archive_.begin(), archive_.begin() + static_cast<long>(length)));
    EXPECT_EQ(run.outcome, length < 5 ? Outcome::kInvalidSignature : Outcome::kDamaged) << what;
    size_t intact = CheckRun(run, what);
    EXPECT_EQ(run.restored.size(), intact) << what << ": a file other than the entries before the cut";
    std::string unfinished = UnfinishedEntry(run.console);
    if (!unfinished.empty()) {
      ASSERT_LT(intact, stored_.size()) << what;
      EXPECT_EQ(unfinished, stored_[intact].name) << what << ": another entry was cut";
    }
    EXPECT_GE(intact, before) << what;
    before = intact;
  }
}

// A flip can turn an entry into other valid-looking data (the format holds
// no checksum), but never into a crash, a hang or a lost earlier entry.
TEST_P(DamageTest, SingleBitFlipsEndInDefinedOutcomes) {
  // The archive offset at which each entry ends: the shortest cut that keeps
  // it, found by bisection since the entries kept only grow with the length.
  std::vector<size_t> entryEnd;
  for (size_t entry = 0; entry < stored_.size(); entry++) {
    size_t low = entry == 0 ? 0 : entryEnd.back(), high = archive_.size();
    while (low < high) {
      size_t mid = (low + high) / 2;
      UnpackRun run = Unpack(Bytes(archive_.begin(), archive_.begin() + static_cast<long>(mid)));
      if (CheckRun(run, "cut") > entry)
        high = mid;
      else
        low = mid + 1;
    }
    entryEnd.push_back(low);
  }
  tally_.clear();

  // Every bit of the first 512 bytes (the header, names and the first blocks'
  // symbol tables), then every 61st bit up to 4 KiB.
  for (size_t bit = 0; bit < 8 * std::min<size_t>(archive_.size(), 4096); bit += bit < 4096 ? 1 : 61) {
    size_t offset = bit / 8;
    std::string what = "bit " + std::to_string(bit % 8) + " of byte " + std::to_string(offset);
    Bytes flipped = archive_;
    flipped[offset] = static_cast<uint8_t>(flipped[offset] ^ (1u << (bit % 8)));
    UnpackRun run = Unpack(flipped);
    size_t intact = CheckRun(run, what);
    size_t before = 0;
    while (before < entryEnd.size() && entryEnd[before] <= offset) before++;
    EXPECT_GE(intact, before) << what << ": an entry before the damage was not restored intact";
    if (run.outcome == Outcome::kRestored) {
      EXPECT_EQ(run.restored.size(), stored_.size()) << what << ": success with entries lost";
      if (intact < stored_.size()) altered_++;
    }
  }
}

std::string ArchiveName(const ::testing::TestParamInfo<GoldenCase>& param) {
  std::string name = param.param.archive;
  name = name.substr(0, name.find('.'));
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(GoldenArchives, DamageTest, ::testing::ValuesIn(kArchives), ArchiveName);

}  // namespace
}  // namespace zelk
