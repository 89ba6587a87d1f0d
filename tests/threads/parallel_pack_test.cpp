// Packing and unpacking on several threads: the archive is the one a single
// thread writes, byte for byte, for every thread count, block size and mix
// of files; what unpacking restores, prints and ends with is the same for
// every thread count, damaged archives included; two calls running at once
// in one process do not disturb each other.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <unistd.h>
#endif

#include <zelk.h>

#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

std::string Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Long runs and a period, the cases that drive the comparison sort to its
// limits and the fallback sort.
std::string Repetitive(size_t size) {
  std::string bytes;
  while (bytes.size() < size) bytes += std::string(300, 'a') + "xyz" + std::string(77, 'b');
  bytes.resize(size);
  return bytes;
}

struct Mix {
  const char* name;
  int32_t blockSize;
  // File names and contents; a name without contents is never created.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> missing;
};

std::vector<Mix> Mixes() {
  std::vector<Mix> mixes;
  mixes.push_back({"one file of many blocks", 4096, {{"text", Words(200000, 1)}}, {}});
  mixes.push_back({"kinds side by side", 16384,
                   {{"text", Words(100000, 2)},
                    {"noise", Noise(70000, 3)},
                    {"runs", Repetitive(90000)},
                    {"exact", Words(16384 * 3, 4)}},
                   {}});
  Mix small{"many small files, empty and failed ones", 65536, {}, {"not-there"}};
  for (int i = 0; i < 60; i++)
    small.files.push_back({"f" + std::to_string(i), Words(static_cast<size_t>(i) * 937, i)});
  small.files.push_back({"empty", ""});
  mixes.push_back(small);
  mixes.push_back({"blocks of 1 KiB", 1024, {{"text", Words(50000, 5)}, {"noise", Noise(9000, 6)}}, {"gone"}});
  // Fewer blocks than workers: the idle ones help sort the others' buckets.
  mixes.push_back({"few blocks of 1 MiB", 1 << 20,
                   {{"text", Words(2600000, 10)}, {"noise", Noise(1200000, 11)}},
                   {}});
  // One block and idle workers: one of them codes the block's log as it
  // grows, a log of noise larger than the pool.
  mixes.push_back({"one block of noise", 1 << 20, {{"noise", Noise(1 << 20, 12)}}, {}});
  return mixes;
}

std::vector<std::string> Write(const ScratchDir& dir, const Mix& mix) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : mix.files) {
    WriteFile(dir / name, bytes);
    names.push_back(dir / name);
  }
  for (const std::string& name : mix.missing) names.insert(names.begin() + 1, dir / name);
  return names;
}

std::string Pack(const std::string& archive, const std::vector<std::string>& files,
                 int32_t blockSize, int threads) {
  PackOptions options;
  options.blockSize = blockSize;
  options.threads = threads;
  PackArchive(archive, files, options);
  return ReadFile(archive);
}

TEST(ParallelPack, ArchivesAreTheOneThreadArchiveForEveryThreadCount) {
  for (const Mix& mix : Mixes()) {
    SCOPED_TRACE(mix.name);
    ScratchDir dir;
    std::vector<std::string> files = Write(dir, mix);
    std::string single = Pack(dir / "one.zk", files, mix.blockSize, 1);
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      EXPECT_TRUE(Pack(dir / "many.zk", files, mix.blockSize, threads) == single);
    }
  }
}

// The command takes its thread count from ZELK_THREADS; its console output
// does not change with it.
TEST(ParallelPack, CommandWritesTheSameArchiveAndOutputWithZelkThreads) {
  ScratchDir dir;
  WriteFile(dir / "a.txt", Words(300000, 7));
  WriteFile(dir / "b.bin", Noise(5000, 8));
  std::string archive;
  std::string output;
  for (const char* threads : {"1", "4", "not a count"}) {
    SCOPED_TRACE(threads);
    SetEnvironment("ZELK_THREADS", threads);
    Outcome outcome = RunZelk(dir.path(), {"e", "-b64k", "a.zk", "a.txt", "b.bin"});
    SetEnvironment("ZELK_THREADS", nullptr);
    ASSERT_EQ(outcome.status, 0);
    if (archive.empty()) {
      archive = ReadFile(dir / "a.zk");
      output = Masked(outcome.output);
    }
    EXPECT_TRUE(ReadFile(dir / "a.zk") == archive);
    EXPECT_EQ(Masked(outcome.output), output);
  }
}

// Two calls at once, each on several threads, pack and restore exactly what
// they do one after the other.
TEST(ParallelPack, TwoCallsAtOnceMatchSequentialCalls) {
  ScratchDir dir;
  std::vector<Mix> mixes = Mixes();
  std::vector<std::vector<std::string>> files;
  ScratchDir first;
  ScratchDir second;
  files.push_back(Write(first, mixes[0]));
  files.push_back(Write(second, mixes[1]));
  std::string expected[2];
  for (int i = 0; i < 2; i++)
    expected[i] = Pack(dir / ("seq" + std::to_string(i)), files[i], mixes[i].blockSize, 1);

  std::string packed[2];
  std::vector<std::thread> calls;
  for (int i = 0; i < 2; i++)
    calls.emplace_back([&, i] {
      packed[i] = Pack(dir / ("par" + std::to_string(i)), files[i], mixes[i].blockSize, 3);
    });
  for (std::thread& call : calls) call.join();
  calls.clear();
  for (int i = 0; i < 2; i++) {
    EXPECT_TRUE(packed[i] == expected[i]) << i;
    std::filesystem::create_directories(dir / ("out" + std::to_string(i)));
  }

  int status[2] = {-1, -1};
  for (int i = 0; i < 2; i++)
    calls.emplace_back([&, i] {
      UnpackOptions options;
      options.directory = dir / ("out" + std::to_string(i));
      status[i] = UnpackArchive(dir / ("par" + std::to_string(i)), options);
    });
  for (std::thread& call : calls) call.join();
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(status[i], 0);
    for (const auto& [name, bytes] : mixes[i].files) {
      std::string stored = (i == 0 ? first : second) / name;
      EXPECT_TRUE(ReadFile(dir / ("out" + std::to_string(i)) + "/_" + stored) == bytes) << name;
    }
  }
}

// The threads of this process, from /proc (on Windows from a snapshot of
// the system's threads).
size_t ListedThreads() {
  size_t count = 0;
#ifdef _WIN32
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 thread;
  thread.dwSize = sizeof thread;
  for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
    if (thread.th32OwnerProcessID == GetCurrentProcessId()) count++;
  CloseHandle(snapshot);
#else
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)task;
    count++;
  }
#endif
  return count;
}

// A thread stays listed for a moment after its join has returned: waits,
// for up to a second, until `settled` holds.
template <typename Settled>
void AwaitJoinedThreads(Settled settled) {
  for (int wait = 0; !settled() && wait < 1000; wait++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The count once it is no longer above the expected one, or after a second.
size_t ThreadsRunning(size_t expected) {
  size_t count = 0;
  AwaitJoinedThreads([&] { return (count = ListedThreads()) <= expected; });
  return count;
}

// The count before a run: after one thread has come and gone, so that a
// helper thread a sanitizer's runtime starts with the first one is counted,
// and once that thread has left the list.
size_t ThreadsAtRest() {
#ifdef _WIN32
  size_t before = ListedThreads();
  std::thread([] {}).join();
  AwaitJoinedThreads([&] { return ListedThreads() <= before; });
#else
  pid_t tid = 0;
  std::thread([&tid] { tid = gettid(); }).join();
  std::string entry = "/proc/self/task/" + std::to_string(tid);
  AwaitJoinedThreads([&] { return !std::filesystem::exists(entry); });
#endif
  return ListedThreads();
}

// A read that fails in the middle of a file, with eight workers busy on the
// blocks around it: the one-thread message and status, and the call returns
// only once every worker has ended. Under AddressSanitizer the suite also
// shows that nothing leaks.
TEST(ParallelPack, AReadFailingMidFileStopsEveryWorker) {
  const std::string text = Words(3 << 20, 9);
  size_t served = 0;
  Reader failing = [&](void* data, size_t size) -> long {
    if (served >= (1 << 20)) return -1;
    size_t n = std::min(size, text.size() - served);
    std::memcpy(data, text.data() + served, n);
    served += n;
    return static_cast<long>(n);
  };
  PackSource big = MemorySource("big", text.data(), text.size());
  PackOptions options;
  options.blockSize = 64 << 10;
  size_t before = ThreadsAtRest();
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    served = 0;
    options.threads = threads;
    try {
      PackToMemory({big, {"failing", failing, 0}, big}, options);
      ADD_FAILURE() << "packed";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::kCannotRead);
      EXPECT_STREQ(failure.what(), "\nCan't read input");
      EXPECT_EQ(failure.status(), kStatusFatal);
    }
#ifdef _WIN32
    // Under wine the first failing run leaves a thread of the system's,
    // which stays for good (one, whatever the workers): counted from then
    // on, so the eight workers are checked.
    if (threads == 1) before = ThreadsAtRest();
#endif
    EXPECT_EQ(ThreadsRunning(before), before);
  }
}

struct Restore {
  int status = 0;
  std::string failure;  // the message of the Failure that ended the run
  std::string console;  // with the times masked
  Tree files;
};

Restore Unpack(const std::string& archive, int threads) {
  ScratchDir out;
  Restore r;
  CapturedConsole console;
  UnpackOptions options;
  options.directory = out.path();
  options.console = console.file();
  options.threads = threads;
  try {
    r.status = UnpackArchive(archive, options);
  } catch (const Failure& failure) {
    r.failure = failure.what();
    r.status = failure.status();
  }
  r.console = Masked("Zelk v0.34beta\t" + console.Close());
  r.files = ReadTree(out.path());
  return r;
}

void ExpectSame(const Restore& a, const Restore& b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.failure, b.failure);
  EXPECT_EQ(a.console, b.console);
  EXPECT_TRUE(a.files == b.files);
}

TEST(ParallelUnpack, RestoresTheSameForEveryThreadCount) {
  for (const Mix& mix : Mixes()) {
    SCOPED_TRACE(mix.name);
    ScratchDir dir;
    std::vector<std::string> files = Write(dir, mix);
    Pack(dir / "a.zk", files, mix.blockSize, 4);
    Restore single = Unpack(dir / "a.zk", 1);
    EXPECT_EQ(single.failure, "");
    for (const auto& [name, bytes] : mix.files)
      EXPECT_TRUE(single.files.count("_" + (dir / name)) &&
                  single.files.at("_" + (dir / name)) == bytes)
          << name;
    for (int threads : {2, 4, 8}) {
      SCOPED_TRACE(threads);
      ExpectSame(Unpack(dir / "a.zk", threads), single);
    }
  }
}

// Cut short or with a byte changed, in any block of several files: the same
// message and status, the same files restored before the damage, for every
// thread count, and no thread left running.
TEST(ParallelUnpack, DamageEndsTheSameForEveryThreadCount) {
  ScratchDir dir;
  Mix mix = Mixes()[1];
  std::vector<std::string> files = Write(dir, mix);
  std::string archive = Pack(dir / "a.zk", files, mix.blockSize, 1);
  std::mt19937 random(11);
  for (int trial = 0; trial < 24; trial++) {
    std::string damaged = archive;
    size_t at = 10 + random() % (damaged.size() - 10);
    if (trial % 3 == 0)
      damaged.resize(at);
    else
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
    SCOPED_TRACE(at);
    WriteFile(dir / "damaged.zk", damaged);
    size_t before = ThreadsAtRest();
    Restore single = Unpack(dir / "damaged.zk", 1);
    for (int threads : {3, 8}) {
      SCOPED_TRACE(threads);
      ExpectSame(Unpack(dir / "damaged.zk", threads), single);
      EXPECT_EQ(ThreadsRunning(before), before) << "a thread outlived the call";
    }
  }
}

}  // namespace
}  // namespace zelk::test
