// Runs that stop before their end: a signal at several points of a real
// pack and unpack, a full disk, memory running out. Afterwards no partial
// archive, no partial restored file and no temporary file exists, what had
// the name before is byte for byte as it was, files restored before stay, and
// the status is the signal's or the failure's.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

constexpr uint32_t kDefault = 4 << 20;

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// The directory holds exactly these files (no directories), compared without
// printing contents that run to megabytes.
void ExpectFiles(const std::string& directory, const Tree& expected, const std::string& what) {
  Tree actual = ReadTree(directory);
  std::vector<std::string> actualNames, expectedNames;
  for (const auto& [name, content] : actual) actualNames.push_back(name);
  for (const auto& [name, content] : expected) expectedNames.push_back(name);
  EXPECT_EQ(actualNames, expectedNames) << what;
  for (const auto& [name, content] : expected)
    EXPECT_TRUE(actual.count(name) && actual[name] == content) << what << ": " << name << " differs";
}

// The points of a run that a signal is sent at, each by several signals.
// SIGPIPE is sent as a pipe does it: the test closes the reading end of the
// output, and the run's next progress character raises it.
enum Point { kBeforeTheFirstBlock, kMidFile, kBetweenFiles };
const char* const kPointNames[] = {"before the first block", "mid-file", "between files"};

struct StopPoint {
  Point point;
  int signal;
};

const StopPoint kStopPoints[] = {
    {kBeforeTheFirstBlock, SIGINT}, {kBeforeTheFirstBlock, SIGTERM}, {kMidFile, SIGINT},
    {kMidFile, SIGTERM},            {kMidFile, SIGHUP},             {kMidFile, SIGPIPE},
    {kBetweenFiles, SIGINT},        {kBetweenFiles, SIGTERM},
};

std::string Describe(const StopPoint& p) {
  return std::string(kPointNames[p.point]) + " by " + sigabbrev_np(p.signal);
}

// What a run prints when it reaches a point: the text, and how many times.
struct Progress {
  std::string text;
  size_t count;
};
using PointProgress = Progress[3];  // by Point

void StopAt(const StopPoint& p, const PointProgress& progress, const std::string& directory,
            const std::vector<std::string>& args) {
  ZelkProcess zelk(directory, args);
  const Progress& reached = progress[p.point];
  bool seen = zelk.WaitForOutput(reached.text, reached.count);
  EXPECT_TRUE(seen) << Describe(p) << ": never printed " << reached.text;
  if (p.signal == SIGPIPE)
    zelk.CloseOutput();
  else
    zelk.Signal(p.signal);
  Outcome run = zelk.Finish();
  EXPECT_EQ(run.status, 128 + p.signal) << Describe(p) << ": " << run.output;
  if (p.signal != SIGPIPE) {
    EXPECT_EQ(run.output.substr(run.output.rfind('\n')), "\nInterrupted") << Describe(p);
  }
}

// Two inputs of eight 512 KiB blocks each: random bytes, the slowest to
// code, so that each point lies well inside the run.
class Interrupted : public ::testing::Test {
 protected:
  static constexpr size_t kSize = 4 << 20;
  const std::string first_ = RandomBytes(kSize, 1);
  const std::string second_ = RandomBytes(kSize, 2);
  ScratchDir dir_;
};

TEST_F(Interrupted, PackingLeavesThePreviousArchiveAsItWas) {
  const std::string previous = ArchiveHeader(kDefault, 0);
  const Tree before{{"first", first_}, {"second", second_}, {"arch.zk", previous}};
  for (const auto& [name, content] : before) WriteFile(dir_ / name, content);
  const PointProgress progress = {{"memory: ", 1}, {"W", 2}, {"\n>second: ", 1}};
  for (const StopPoint& p : kStopPoints) {
    StopAt(p, progress, dir_.path(), {"e", "-b512k", "arch.zk", "first", "second"});
    ExpectFiles(dir_.path(), before, Describe(p));
  }
}

TEST_F(Interrupted, UnpackingKeepsEarlierFilesAndRemovesTheUnfinishedOne) {
  WriteFile(dir_ / "in/first", first_);
  WriteFile(dir_ / "in/second", second_);
  ASSERT_EQ(RunZelk(dir_ / "in", {"e", "-b512k", "../arch.zk", "first", "second"}).status, 0);
  const std::string out = dir_ / "out";
  const Tree earlier{{"_first", "earlier first"}, {"_second", "earlier second"}};
  const PointProgress progress = {{"\n>_first: ", 1}, {"H", 2}, {"\n>_second: ", 1}};
  for (const StopPoint& p : kStopPoints) {
    for (const auto& [name, content] : earlier) WriteFile(out + "/" + name, content);
    StopAt(p, progress, out, {"d", "../arch.zk"});
    Tree expected = earlier;
    if (p.point == kBetweenFiles) expected["_first"] = first_;
    ExpectFiles(out, expected, Describe(p));
  }
}

// A tmpfs of a few hundred KiB, mounted in a mount namespace of the test
// process's own, so that nobody else sees it and it goes with the process.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ = unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", path.c_str(), "tmpfs", 0, "size=512k") == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Packing onto a full disk and unpacking onto one fail alike: the message,
// the status, and what was on the disk before, unchanged.
TEST(FullDisk, LeavesNoPartialFileAndKeepsWhatWasThere) {
  ScratchDir dir;
  SmallDisk disk(dir / "disk");
  if (!disk.mounted())
    GTEST_SKIP() << "mounting a small tmpfs needs root (CAP_SYS_ADMIN) and a private mount namespace";
  const std::string big = RandomBytes(2 << 20, 3);
  WriteFile(dir / "big", big);
  WriteFile(dir / "small", "a small file");

  const Tree previousArchive{{"arch.zk", ArchiveHeader(kDefault, 0)}};
  for (const auto& [name, content] : previousArchive) WriteFile(dir / "disk/" + name, content);
  Outcome pack = RunZelk(dir.path(), {"e", "-b64k", "disk/arch.zk", "small", "big"});
  EXPECT_EQ(pack.output.substr(pack.output.rfind('\n')), "\nCan't write output");
  EXPECT_EQ(pack.status, 254);
  ExpectFiles(dir / "disk", previousArchive, "packing");
  std::filesystem::remove(dir / "disk/arch.zk");

  ASSERT_EQ(RunZelk(dir.path(), {"e", "-b64k", "arch.zk", "small", "big"}).status, 0);
  WriteFile(dir / "disk/_big", "an earlier _big");
  Outcome unpack = RunZelk(dir / "disk", {"d", "../arch.zk"});
  EXPECT_EQ(unpack.output.substr(unpack.output.rfind('\n')), "\nCan't write output");
  EXPECT_EQ(unpack.status, 254);
  ExpectFiles(dir / "disk", {{"_small", "a small file"}, {"_big", "an earlier _big"}}, "unpacking");
}

// Memory running out while a stored name is read, or while the working
// memory for the block size is taken, packing or unpacking, is reported,
// not a crash.
TEST(MemoryLimit, EndsWithNotEnoughMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  ScratchDir dir;
  // 80 MiB of stored name, its zero byte and an empty stream.
  const std::string longName = ArchiveHeader(kDefault, 1) + std::string(1, '\0') +
                               std::string(80 << 20, 'n') + std::string(5, '\0');
  const Tree before{{"long.zk", longName},
                    {"arch.zk", ArchiveHeader(kDefault, 0)},
                    {"large.zk", ArchiveHeader(256 << 20, 0)},
                    {"a", "a"}};
  for (const auto& [name, content] : before) WriteFile(dir / name, content);
  auto limited = [] {
    rlimit limit{400000 << 10, 400000 << 10};
    setrlimit(RLIMIT_AS, &limit);
  };
  const std::vector<std::string> runs[] = {
      {"d", "long.zk"}, {"d", "large.zk"}, {"e", "-b256m", "arch.zk", "a"}};
  for (const std::vector<std::string>& args : runs) {
    Outcome run = RunZelk(dir.path(), args, 60, limited);
    EXPECT_EQ(run.output.substr(run.output.rfind('\n')), "\nNot enough memory") << args[1];
    EXPECT_EQ(run.status, 254) << args[1];
    ExpectFiles(dir.path(), before, args[1]);
  }
}

// Lines of words from a small vocabulary: text, sorted within the budget.
std::string WordText(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> words(3000);
  for (std::string& word : words) {
    word.resize(2 + random() % 8);
    for (char& c : word) c = static_cast<char>('a' + random() % 26);
  }
  std::string text;
  while (text.size() < size) text += words[random() % words.size()] + (random() % 12 ? " " : "\n");
  text.resize(size);
  return text;
}

ChildSetUp LimitedTo(size_t mib, int threads) {
  return [mib, threads] {
    rlimit limit{mib << 20, mib << 20};
    setrlimit(RLIMIT_AS, &limit);
    setenv("ZELK_THREADS", std::to_string(threads).c_str(), 1);
  };
}

// Under a limit on the address space, a run takes the workers whose memory
// can be had: whatever succeeds on one thread succeeds on 2, 4 and 8, with
// the same archive and the same restored file.
TEST(MemoryLimit, MoreThreadsSucceedWhereOneDoes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  ScratchDir dir;
  const std::string text = WordText(24 << 20, 5);
  WriteFile(dir / "text", text);
  int packed = 0;
  for (size_t mib : {64, 96, 128, 160, 256}) {
    std::string one;
    for (int threads : {1, 2, 4, 8}) {
      std::string what = std::to_string(threads) + " thread(s) in " + std::to_string(mib) + " MiB";
      std::filesystem::remove(dir / "text.zk");
      Outcome run = RunZelk(dir.path(), {"e", "-b4m", "text.zk", "text"}, 120, LimitedTo(mib, threads));
      if (threads == 1) {
        if (run.status != 0) break;
        one = ReadFile(dir / "text.zk");
        packed++;
        continue;
      }
      EXPECT_EQ(run.status, 0) << "packing on " << what << ": " << run.output;
      EXPECT_TRUE(run.status != 0 || ReadFile(dir / "text.zk") == one) << "packing on " << what;
    }
  }
  ASSERT_GT(packed, 0) << "no limit lets one thread pack";
  int unpacked = 0;
  for (size_t mib : {32, 40, 48, 64, 96}) {
    for (int threads : {1, 2, 4, 8}) {
      std::string what = std::to_string(threads) + " thread(s) in " + std::to_string(mib) + " MiB";
      std::filesystem::remove(dir / "_text");
      Outcome run = RunZelk(dir.path(), {"d", "text.zk"}, 120, LimitedTo(mib, threads));
      if (threads == 1 && run.status != 0) break;
      unpacked += threads == 1;
      EXPECT_EQ(run.status, 0) << "unpacking on " << what << ": " << run.output;
      EXPECT_TRUE(run.status != 0 || ReadFile(dir / "_text") == text) << "unpacking on " << what;
    }
  }
  EXPECT_GT(unpacked, 0) << "no limit lets one thread unpack";
}

}  // namespace
}  // namespace zelk::test
