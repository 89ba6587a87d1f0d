// Systematic damage: every truncation of a few small archives and single-bit
// flips of their first bytes. A run must end in success or in one of
// unpacking's defined failures, never in a signal or a hang; it writes
// nothing outside the scratch directory; the entry being restored when damage
// is found leaves no file behind, and every entry stored wholly before the
// damage is restored intact. Every archive is also tested, which must end
// exactly as unpacking did, and listed, which must agree with what unpacking
// restored; neither may write anything.
//
// The runs are in-process (a child per case costs a fork, which under the
// sanitizers is slower than the case itself); a watchdog ends a run that
// hangs, and it and the crash handlers name the case that was running.
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <zelk.h>

#include "archive/printable_name.h"
#include "fuzz/sandbox.h"

namespace zelk {
namespace {

using fuzz::Bytes;
using fuzz::Sandbox;
using Files = std::map<std::string, std::string>;

enum class Outcome { kRestored, kRefused, kInvalidSignature, kDamaged, kUndefined };

const char* const kOutcomeNames[] = {"restored", "entry refused", "Invalid signature",
                                     "Damaged archive", "undefined failure"};

constexpr unsigned kWatchdogSeconds = 20;

// The case being run, kept where the signal handlers can print it.
char runningCase[256];
#ifdef _WIN32
// Without alarm() and crash signals the case is named by the test's trace
// only, and a hang ends at ctest's timeout.
class Watchdog {
 public:
  explicit Watchdog(const std::string& what) {
    std::snprintf(runningCase, sizeof runningCase, "%s", what.c_str());
  }
};
#else
struct sigaction crashDefaults[NSIG];

void PrintRunningCase(const char* what) {
  ssize_t ignored = write(2, what, std::strlen(what));
  ignored = write(2, runningCase, std::strlen(runningCase));
  ignored = write(2, "\n", 1);
  (void)ignored;
}

void OnTimeout(int) {
  PrintRunningCase("\nhung: ");
  _exit(124);
}

// Names the case, then hands the signal on to the handler that was there
// before (a sanitizer's, or the default), which a faulting instruction
// reaches when it runs again.
void OnCrash(int signal) {
  PrintRunningCase("\ncrashed: ");
  sigaction(signal, &crashDefaults[signal], nullptr);
  if (signal == SIGABRT) raise(signal);
}

// Arms the watchdog for one case.
class Watchdog {
 public:
  explicit Watchdog(const std::string& what) {
    static const bool installed = [] {
      signal(SIGALRM, OnTimeout);
      struct sigaction crash = {};
      crash.sa_handler = OnCrash;
      for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &crash, &crashDefaults[s]);
      return true;
    }();
    (void)installed;
    std::snprintf(runningCase, sizeof runningCase, "%s", what.c_str());
    alarm(kWatchdogSeconds);
  }
  ~Watchdog() { alarm(0); }
};
#endif

struct UnpackRun {
  Outcome outcome = Outcome::kRestored;
  std::string console;  // what the run printed: progress lines only
  std::string failure;  // the message of a failure
  Files restored;
  bool foundByRestoringOnly = false;  // listing passed where unpacking found damage
};

Outcome OutcomeOf(const Sandbox::Unpacked& unpacked) {
  if (!unpacked.kind) return unpacked.status == 0 ? Outcome::kRestored : Outcome::kRefused;
  if (unpacked.status != kStatusFatal) return Outcome::kUndefined;
  if (*unpacked.kind == FailureKind::kInvalidSignature) return Outcome::kInvalidSignature;
  if (*unpacked.kind == FailureKind::kDamagedArchive) return Outcome::kDamaged;
  return Outcome::kUndefined;
}

// Testing the archive ends as unpacking it did, listing agrees with what
// unpacking restored, and neither writes anything. Returns true when the
// listing succeeded where unpacking found damage: damage that only restoring
// the blocks shows.
bool CheckTestAndList(const Sandbox& sandbox, const Sandbox::Unpacked& unpacked,
                      const Files& restored, const std::string& what) {
  Sandbox::Unpacked tested, listed;
  {
    Watchdog watchdog(what + ", testing");
    tested = sandbox.Test();
  }
  {
    Watchdog watchdog(what + ", listing");
    listed = sandbox.List();
  }
  EXPECT_TRUE(sandbox.Restored().empty()) << what << ": testing or listing wrote a file";
  EXPECT_EQ(sandbox.RootNames(), (std::vector<std::string>{"archive.zk", "scratch"})) << what;
  EXPECT_EQ(fuzz::Disagreement(unpacked, tested, listed), "") << what;
  if (!listed.failure.empty()) return false;
  for (const ArchiveEntry& e : listed.listing) {
    auto found = restored.find("_" + e.name);
    if (!e.failed && found != restored.end()) {
      EXPECT_EQ(e.size, found->second.size()) << what << ": " << e.name;
    }
  }
  return OutcomeOf(unpacked) == Outcome::kDamaged;
}

// Unpacks the archive, then tests and lists it.
UnpackRun UnpackCase(const Sandbox& sandbox, const Bytes& archive, const std::string& what) {
  sandbox.Write("archive.zk", archive);
  Sandbox::Unpacked unpacked;
  {
    Watchdog watchdog(what);
    unpacked = sandbox.Unpack();
  }
  UnpackRun run;
  run.console = unpacked.console;
  run.failure = unpacked.failure;
  run.outcome = OutcomeOf(unpacked);
  run.restored = sandbox.Restored();
  sandbox.ClearScratch();
  run.foundByRestoringOnly = CheckTestAndList(sandbox, unpacked, run.restored, what);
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
  }

  void TearDown() override {
    std::printf("%s:", GetParam().archive);
    for (const auto& [outcome, count] : tally_)
      std::printf(" %s %d;", kOutcomeNames[static_cast<int>(outcome)], count);
    std::printf(" restored with other bytes %d; damage only restoring found %d\n", altered_,
                foundByRestoringOnly_);
  }

  UnpackRun Unpack(const Bytes& archive, const std::string& what) {
    UnpackRun run = UnpackCase(sandbox_, archive, std::string(GetParam().archive) + ", " + what);
    tally_[run.outcome]++;
    if (run.foundByRestoringOnly) foundByRestoringOnly_++;
    return run;
  }

  // The checks that hold for every damaged archive. Returns how many entries
  // from the front were restored intact.
  size_t CheckRun(const UnpackRun& run, const std::string& what) {
    EXPECT_NE(run.outcome, Outcome::kUndefined) << what << ": " << run.failure;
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
  // A file written relative to the working directory lands in the root,
  // where CheckRun finds it.
  fuzz::WorkingDirectory inRoot_{sandbox_.root()};
  std::map<Outcome, int> tally_;
  int altered_ = 0;  // successes whose bytes differ: the format has no checksum
  int foundByRestoringOnly_ = 0;  // damage that listing passed over
};

// Cutting the archive anywhere loses data, so every cut is reported; the
// entries that lie wholly before the cut are restored, and nothing else.
TEST_P(DamageTest, EveryTruncationIsReportedAndKeepsTheEntriesBeforeIt) {
  UnpackRun whole = Unpack(archive_, "whole");
  ASSERT_EQ(whole.outcome, Outcome::kRestored);
  ASSERT_EQ(CheckRun(whole, "whole archive"), stored_.size());
  size_t before = 0;
  for (size_t length = 0; length < archive_.size(); length++) {
    std::string what = "cut to " + std::to_string(length) + " bytes";
    UnpackRun run = Unpack(Bytes(archive_.begin(), archive_.begin() + static_cast<long>(length)), what);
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
      std::string what = "cut to " + std::to_string(mid) + " bytes";
      UnpackRun run = Unpack(Bytes(archive_.begin(), archive_.begin() + static_cast<long>(mid)), what);
      if (CheckRun(run, what) > entry)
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
    UnpackRun run = Unpack(flipped, what);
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
