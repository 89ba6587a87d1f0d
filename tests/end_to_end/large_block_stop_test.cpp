// A stop request in the middle of a 256 MiB block: while it is read, sorted,
// coded, decoded or walked back. Ctrl-C must end the run within half a
// second, as a user feels it, and leave what a stop between blocks leaves:
// no temporary file, the earlier archive or restored file as it was.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLongestStop = std::chrono::milliseconds(500);

// 100 MB of lines of words from a vocabulary of 5,000: text that the
// comparison sort orders within its budget, a few seconds of work per step.
std::string WordText(size_t size) {
  std::mt19937 random(7);
  std::vector<std::string> words(5000);
  for (std::string& word : words) {
    word.resize(2 + random() % 8);
    for (char& c : word) c = static_cast<char>('a' + random() % 26);
  }
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    for (int i = 0; i < 12; i++) {
      text += words[random() % words.size()];
      text += i == 11 ? '\n' : ' ';
    }
  }
  text.resize(size);
  return text;
}

ChildSetUp OnThreads(int threads) {
  return [threads] { setenv("ZELK_THREADS", std::to_string(threads).c_str(), 1); };
}

// Starts the run, waits for text and then for `after`, sends SIGINT and
// checks the time the run took to end and how it ended.
void InterruptAndTime(const std::string& directory, const std::vector<std::string>& args,
                      int threads, const std::string& text, std::chrono::milliseconds after,
                      const std::string& what) {
  ZelkProcess zelk(directory, args, OnThreads(threads));
  ASSERT_TRUE(zelk.WaitForOutput(text)) << what;
  std::this_thread::sleep_for(after);
  Clock::time_point sent = Clock::now();
  zelk.Signal(SIGINT);
  Outcome run = zelk.Finish();
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  // 130: the signal ended it, not the end of the work.
  EXPECT_EQ(run.status, 128 + SIGINT) << what << ": " << run.output;
  EXPECT_EQ(run.output.substr(run.output.rfind('\n')), "\nInterrupted") << what;
  EXPECT_LE(took, kLongestStop) << what << ": stopped after " << took.count() << " ms";
}

void ExpectOnly(const std::string& directory, const Tree& expected, const std::string& what) {
  Tree actual = ReadTree(directory);
  std::vector<std::string> names;
  for (const auto& [name, content] : actual) names.push_back(name);
  std::vector<std::string> expectedNames;
  for (const auto& [name, content] : expected) expectedNames.push_back(name);
  EXPECT_EQ(names, expectedNames) << what;
  for (const auto& [name, content] : expected)
    EXPECT_TRUE(actual[name] == content) << what << ": " << name << " changed";
}

std::string Describe(const char* step, int threads, std::chrono::milliseconds after) {
  return std::string(step) + " on " + std::to_string(threads) + " thread(s), stopped " +
         std::to_string(after.count()) + " ms in";
}

// How long the whole run takes on this machine with this many threads. The
// stops are put at shares of it, so that they fall into the sort and into
// the coding (or the decoding and the walk back) however fast the build and
// the machine are; the last share leaves room for a run that goes faster
// the second time.
std::chrono::milliseconds TimedRun(const std::string& directory,
                                   const std::vector<std::string>& args, int threads) {
  Clock::time_point start = Clock::now();
  Outcome run = RunZelk(directory, args, 120, OnThreads(threads));
  EXPECT_EQ(run.status, 0) << run.output;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

std::vector<std::chrono::milliseconds> StopsWithin(std::chrono::milliseconds whole,
                                                   std::chrono::milliseconds first) {
  return {first, whole * 35 / 100, whole * 70 / 100};
}

TEST(StopInALargeBlock, EndsPackingAndUnpackingWithinHalfASecond) {
  ScratchDir dir;
  const std::string input = WordText(100'000'000);
  const std::string earlierArchive = ArchiveHeader(4 << 20, 0);
  WriteFile(dir / "in/big", input);
  WriteFile(dir / "in/arch.zk", earlierArchive);
  using std::chrono::milliseconds;
  // The block is read in about 0.1 s, sorted in seconds, then coded.
  for (int threads : {1, 4}) {
    milliseconds whole = TimedRun(dir / "in", {"e", "-b256m", "../timed.zk", "big"}, threads);
    for (milliseconds after : StopsWithin(whole, milliseconds(50))) {
      std::string what = Describe("packing", threads, after);
      InterruptAndTime(dir / "in", {"e", "-b256m", "arch.zk", "big"}, threads, "memory: ", after,
                       what);
      ExpectOnly(dir / "in", {{"arch.zk", earlierArchive}, {"big", input}}, what);
    }
  }

  ASSERT_EQ(RunZelk(dir / "in", {"e", "-b256m", "../whole.zk", "big"}).status, 0);
  const Tree earlier{{"_big", "an earlier _big"}};
  WriteFile(dir / "out/_big", "an earlier _big");
  // The block is decoded in about a second, then walked back.
  for (int threads : {1, 4}) {
    const std::string timed = dir / ("timed-" + std::to_string(threads));
    std::filesystem::create_directories(timed);
    milliseconds whole = TimedRun(timed, {"d", "../whole.zk"}, threads);
    for (milliseconds after : StopsWithin(whole, whole * 15 / 100)) {
      std::string what = Describe("unpacking", threads, after);
      InterruptAndTime(dir / "out", {"d", "../whole.zk"}, threads, "\n>_big: ", after, what);
      ExpectOnly(dir / "out", earlier, what);
    }
  }
}

}  // namespace
}  // namespace zelk::test
