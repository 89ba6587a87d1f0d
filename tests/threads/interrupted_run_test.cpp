// Runs stopped while their threads are busy: through the library's
// interrupted flag, set from another thread as soon as the run has shown
// progress, and through SIGINT to the command. Every way ends with the
// interruption, and all the threads have ended when the call returns. The
// label `threads` runs them under ThreadSanitizer, which must see no race
// between the flag's writer and the workers, sorters, coders and walkers
// that read it.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <zelk.h>

#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

size_t ListedThreads() {
  size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)task;
    count++;
  }
  return count;
}

// Waits, up to a second, for the threads a run started to leave the list.
size_t ThreadsAfter(size_t before) {
  size_t count = ListedThreads();
  for (int wait = 0; count > before && wait < 1000; wait++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ListedThreads();
  }
  return count;
}

// Sets the flag from a thread of its own once the run reports progress,
// `delay` later: the stop comes while workers sort, code and walk.
class Stopper {
 public:
  explicit Stopper(std::chrono::milliseconds delay)
      : thread_([this, delay] {
          while (!started_.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
          std::this_thread::sleep_for(delay);
          flag_.store(1);
        }) {}
  ~Stopper() {
    started_.store(true);
    thread_.join();
  }
  const std::atomic<int>* flag() const { return &flag_; }
  Progress progress() {
    return [this](const std::string&, uint64_t, uint64_t) { started_.store(true); };
  }

 private:
  std::atomic<int> flag_{0};
  std::atomic<bool> started_{false};
  std::thread thread_;
};

template <typename Run>
void ExpectInterrupted(Run run, const std::string& what) {
  try {
    run();
    ADD_FAILURE() << what << ": ran to its end";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kInterrupted) << what << ": " << failure.what();
    EXPECT_EQ(failure.status(), kStatusInterrupted) << what;
  }
}

// Four 1 MiB blocks of words per file: blocks large enough that helpers
// join their sorts and the inverse walk runs on several threads.
TEST(InterruptedRun, TheLibraryFlagStopsEveryThread) {
  const std::string first = Words(4 << 20, 1);
  const std::string second = Words(4 << 20, 2);
  std::vector<PackSource> sources = {MemorySource("first", first.data(), first.size()),
                                     MemorySource("second", second.data(), second.size())};
  PackOptions pack;
  pack.blockSize = 1 << 20;
  pack.threads = 4;
  const std::string archive = PackToMemory(sources, pack);
  size_t before = ListedThreads();
  for (int delayMs : {0, 2, 10}) {
    std::string what = "stopped " + std::to_string(delayMs) + " ms after the first progress";
    {
      Stopper stopper{std::chrono::milliseconds(delayMs)};
      PackOptions options = pack;
      options.interrupted = stopper.flag();
      options.progress = stopper.progress();
      ExpectInterrupted([&] { PackToMemory(sources, options); }, "packing " + what);
    }
    EXPECT_EQ(ThreadsAfter(before), before) << "packing " << what;
    {
      Stopper stopper{std::chrono::milliseconds(delayMs)};
      UnpackOptions options;
      options.threads = 4;
      options.interrupted = stopper.flag();
      options.progress = stopper.progress();
      ExpectInterrupted([&] { UnpackFromMemory(archive.data(), archive.size(), options); },
                        "unpacking " + what);
    }
    EXPECT_EQ(ThreadsAfter(before), before) << "unpacking " << what;
  }
}

// One block of noise on eight threads: once it is sorted, the workers left
// without a block code its log as its worker models it. Stops in the sort
// and in the modelling both end every thread.
TEST(InterruptedRun, TheFlagStopsABlockCodedBesideItsModelling) {
  std::string noise(32 << 20, '\0');
  std::mt19937 random(3);
  for (char& c : noise) c = static_cast<char>(random());
  std::vector<PackSource> sources = {MemorySource("noise", noise.data(), noise.size())};
  // Counted after a run on threads: what a process starts once, such as
  // the sanitizer's own thread, is no leftover.
  PackOptions warmUp;
  warmUp.blockSize = 1 << 10;
  warmUp.threads = 2;
  PackToMemory({MemorySource("start", noise.data(), 4 << 10)}, warmUp);
  size_t before = ListedThreads();
  for (int delayMs : {150, 1000}) {
    std::string what = "stopped " + std::to_string(delayMs) + " ms after the start";
    std::atomic<int> flag{0};
    PackOptions options;
    options.blockSize = 32 << 20;
    options.threads = 8;
    options.interrupted = &flag;
    std::thread stopper([&flag, delayMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      flag.store(1);
    });
    ExpectInterrupted([&] { PackToMemory(sources, options); }, what);
    stopper.join();
    EXPECT_EQ(ThreadsAfter(before), before) << what;
  }
}

// The command on four threads, Ctrl-C after its first block: the status of
// SIGINT, and nothing left behind. Under ThreadSanitizer a report ends the
// run at once with status 66 instead.
TEST(InterruptedRun, SigintStopsTheCommandOnFourThreads) {
  ScratchDir dir;
  WriteFile(dir / "text", Words(8 << 20, 3));
  ChildSetUp onFourThreads = [] {
    setenv("ZELK_THREADS", "4", 1);
    setenv("TSAN_OPTIONS", "halt_on_error=1:exitcode=66", 1);
  };
  ASSERT_EQ(RunZelk(dir.path(), {"e", "-b1m", "whole.zk", "text"}).status, 0);
  const std::string whole = ReadFile(dir / "whole.zk");
  struct Step {
    std::vector<std::string> args;
    std::string progress;
  };
  const Step steps[] = {{{"e", "-b1m", "arch.zk", "text"}, "W"}, {{"d", "whole.zk"}, "H"}};
  for (const Step& step : steps) {
    ZelkProcess zelk(dir.path(), step.args, onFourThreads);
    ASSERT_TRUE(zelk.WaitForOutput(step.progress)) << step.args[0];
    zelk.Signal(SIGINT);
    Outcome run = zelk.Finish();
    EXPECT_EQ(run.status, 128 + SIGINT) << step.args[0] << ": " << run.output;
    Tree files = ReadTree(dir.path());
    EXPECT_EQ(files.size(), 2u) << step.args[0] << ": something was left behind";
    EXPECT_EQ(files["whole.zk"], whole);
  }
}

}  // namespace
}  // namespace zelk::test
