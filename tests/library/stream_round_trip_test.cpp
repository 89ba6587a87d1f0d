// The library's ways in and out: files, memory, readers and writers. Every
// way of packing gives the same archive, every way of unpacking restores the
// same entries from it, progress counts every block, and calls run side by
// side on several threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include <zelk.h>

#include "end_to_end/run_zelk.h"
#include "library/streams.h"
#include "scratch_file.h"

namespace zelk::test {

// Sends the same sample entries through each pairing of a way to pack with a way to unpack, and
// checks the archives, the restored entries and the progress calls. Pack and Unpack hide the
// differences between files, memory and streams behind one signature, and Expected adjusts the
// sample to what each way out can show. This comparison and PrintTo let whole vectors of entries
// be checked in one step. The remaining tests use the library calls directly, to watch the
// progress callback, the console text and calls made from several threads.
bool operator==(const Entry& a, const Entry& b) {
  return a.name == b.name && a.failed == b.failed && a.data == b.data;
}

// The test framework finds this by the namespace of Entry, so it must stay outside the unnamed
// one. Only the data's size is printed: entries of equal length but different bytes look the same
// in a failure.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << e.name << (e.failed ? " (failed)" : "") << ": " << e.data.size() << " bytes";
}

namespace {

// Packing from files reads them by their stored, relative names.
class InDirectory {
 public:
  // The working directory belongs to the whole process, so nothing else may depend on relative
  // paths while an object of this class lives.
  explicit InDirectory(const std::string& directory) {
    char* saved = getcwd(nullptr, 0);
    saved_ = saved;
    std::free(saved);
    // When this throws, the destructor does not run, and none is needed because the directory has
    // not changed.
    if (chdir(directory.c_str()) != 0) throw std::runtime_error("cannot enter " + directory);
  }
  ~InDirectory() { (void)chdir(saved_.c_str()); }

 private:
  std::string saved_;
};

enum class PackWay { kFiles, kMemory, kReaderToWriter };
enum class UnpackWay { kFiles, kMemory, kReaderToWriters };

std::string Pack(PackWay way, const std::vector<Entry>& entries, const PackOptions& options) {
  switch (way) {
    case PackWay::kFiles: {
      ScratchDir dir;
      std::vector<std::string> names;
      for (const Entry& e : entries) {
        // A failed entry gets no file, but its name is still passed on, so PackArchive meets a
        // file it cannot open.
        if (!e.failed) WriteFile(dir / ("in/" + e.name), e.data);
        names.push_back(e.name);
      }
      // Declared after dir and therefore destroyed first: the process has left the directory
      // before ScratchDir goes away.
      InDirectory in(dir / "in");
      PackArchive(dir / "archive.zk", names, options);
      return ReadFile(dir / "archive.zk");
    }
    case PackWay::kMemory:
      return PackToMemory(MemorySources(entries), options);
    case PackWay::kReaderToWriter: {
      std::string archive;
      // Pieces of at most 333 bytes do not line up with blocks of 1024, so a full block has to be
      // gathered from at least four reads.
      PackToWriter(ChunkedSources(entries, 333), AppendingWriter(archive), options);
      return archive;
    }
  }
  return "";
}

// The entries that come back, in archive order; a way that cannot see
// failed entries leaves them out, and files come back in name order.
std::vector<Entry> Unpack(UnpackWay way, const std::string& archive) {
  std::vector<Entry> restored;
  switch (way) {
    case UnpackWay::kFiles: {
      ScratchDir dir;
      WriteFile(dir / "archive.zk", archive);
      // The directory must exist beforehand; UnpackArchive refuses a missing one.
      std::filesystem::create_directory(dir / "out");
      UnpackOptions options;
      options.directory = dir / "out";
      EXPECT_EQ(UnpackArchive(dir / "archive.zk", options), 0);
      // Paths ending in a slash are directories and are left out. Dropping the first character
      // removes the underscore put before unpacked names: "_dir/values.bin" becomes
      // "dir/values.bin".
      for (const auto& [path, data] : ReadTree(dir / "out"))
        if (path.back() != '/') restored.push_back({path.substr(1), false, data});
      break;
    }
    case UnpackWay::kMemory:
      for (UnpackedEntry& e : UnpackFromMemory(archive.data(), archive.size()))
        restored.push_back({e.name, e.failed, e.data});
      break;
    case UnpackWay::kReaderToWriters: {
      std::vector<bool> ended;
      int status = UnpackFromReader(ChunkedReader(archive, 1000), [&](const std::string& name) {
        restored.push_back({name, false, ""});
        ended.push_back(false);
        // Works on the last element of both vectors, which is right only while entries arrive one
        // after another. A second call with size 0 for the same entry also trips the check, since
        // ended is already set.
        return [&restored, &ended](const void* data, size_t size) {
          EXPECT_FALSE(ended.back()) << "bytes after the end of " << restored.back().name;
          if (size == 0) ended.back() = true;
          restored.back().data.append(static_cast<const char*>(data), size);
          return true;
        };
      });
      EXPECT_EQ(status, 0);
      EXPECT_EQ(std::count(ended.begin(), ended.end(), false), 0) << "an entry never ended";
      break;
    }
  }
  return restored;
}

// For the sample, memory gives five entries, the fourth failed and nameless. Writers give four in
// archive order, and files give dir/values.bin, empty, last, text.txt.
std::vector<Entry> Expected(UnpackWay way, std::vector<Entry> entries) {
  entries = Restorable(entries);
  if (way != UnpackWay::kMemory)
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.failed; }),
        entries.end());
  if (way == UnpackWay::kFiles)
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// Indexed by the same number that is cast to PackWay or UnpackWay, so the order must follow the
// enumerators.
const char* const kPackWays[] = {"files", "memory", "reader to writer"};
const char* const kUnpackWays[] = {"files", "memory", "reader to writers"};

TEST(StreamRoundTrip, EveryWayInGivesOneArchiveAndEveryWayOutRestoresIt) {
  const std::vector<Entry> entries = SampleEntries();
  for (int threads : {1, 3}) {
    PackOptions options;
    options.blockSize = kSampleBlockSize;
    options.threads = threads;
    std::string archives[3];
    for (int p = 0; p < 3; p++) {
      SCOPED_TRACE(std::string("packed from ") + kPackWays[p] + " on " + std::to_string(threads) +
                   " threads");
      archives[p] = Pack(static_cast<PackWay>(p), entries, options);
      // The archive from files is made first, at p = 0, and serves as the reference. Comparing
      // inside EXPECT_TRUE keeps a mismatch from printing both archives.
      EXPECT_TRUE(archives[p] == archives[0]) << "differs from the archive packed from files";
      for (int u = 0; u < 3; u++) {
        SCOPED_TRACE(std::string("unpacked into ") + kUnpackWays[u]);
        UnpackWay way = static_cast<UnpackWay>(u);
        EXPECT_EQ(Unpack(way, archives[p]), Expected(way, entries));
      }
    }
  }
}

TEST(StreamRoundTrip, AnArchiveOfNoEntriesIsTheHeaderAlone) {
  std::string archive = PackToMemory({});
  EXPECT_EQ(archive, ArchiveHeader(kDefaultBlockSize, 0));
  EXPECT_TRUE(UnpackFromMemory(archive.data(), archive.size()).empty());
}

struct ProgressCall {
  std::string name;
  uint64_t done;
  uint64_t total;
};

// Per stored entry: a call after each block with the bytes so far, then one
// at its end.
std::vector<ProgressCall> ExpectedProgress(const std::vector<Entry>& entries, bool totalKnown) {
  std::vector<ProgressCall> calls;
  for (const Entry& e : entries) {
    if (e.failed) continue;
    uint64_t total = totalKnown ? e.data.size() : 0;
    // The body advances done, so an empty entry skips the loop and gets just its closing call. The
    // 700 bytes of dir/values.bin give two calls, both with 700, and the sample gives ten in all.
    for (size_t done = 0; done < e.data.size();) {
      done = std::min(done + kSampleBlockSize, e.data.size());
      calls.push_back({e.name, done, total});
    }
    calls.push_back({e.name, e.data.size(), total});
  }
  return calls;
}

void ExpectCalls(const std::vector<ProgressCall>& got, const std::vector<ProgressCall>& expected) {
  // Leaves only this function when the sizes differ, which protects the indexing below; the
  // calling test goes on.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].name, expected[i].name) << "call " << i;
    EXPECT_EQ(got[i].done, expected[i].done) << "call " << i;
    EXPECT_EQ(got[i].total, expected[i].total) << "call " << i;
  }
}

TEST(StreamProgress, CountsEveryBlockOfEveryEntryInArchiveOrder) {
  const std::vector<Entry> entries = SampleEntries();
  std::vector<ProgressCall> calls;
  Progress record = [&calls](const std::string& name, uint64_t done, uint64_t total) {
    calls.push_back({name, done, total});
  };
  PackOptions options;
  options.blockSize = kSampleBlockSize;
  options.threads = 3;
  options.progress = record;
  std::string archive = PackToMemory(MemorySources(entries), options);
  ExpectCalls(calls, ExpectedProgress(entries, true));

  calls.clear();
  PackToWriter(ChunkedSources(entries, 100), [](const void*, size_t) { return true; }, options);
  ExpectCalls(calls, ExpectedProgress(entries, false));

  calls.clear();
  UnpackOptions unpackOptions;
  unpackOptions.progress = record;
  UnpackFromMemory(archive.data(), archive.size(), unpackOptions);
  // An archive being unpacked reports its totals as 0, just like sources packed without a size.
  ExpectCalls(calls, ExpectedProgress(entries, false));
}

// A slow input shows its entry's line while its first block is still being
// read, on one thread and on several.
TEST(StreamProgress, ShowsTheEntryLineOnceItsInputIsOpen) {
  const std::string text(3000, 'x');
  for (int threads : {1, 4}) {
    std::FILE* console = ScratchFile();
    ASSERT_NE(console, nullptr);
    long shownAtFirstRead = -1;
    Reader memory = MemoryReader(text.data(), text.size());
    Reader slow = [&](void* data, size_t size) {
      if (shownAtFirstRead < 0) {
        std::fflush(console);
        // The position at the end of the console text marks how much had been shown before the
        // first byte of input was delivered.
        shownAtFirstRead = std::ftell(console);
      }
      return memory(data, size);
    };
    PackOptions options;
    options.blockSize = 1000;
    options.threads = threads;
    options.console = console;
    PackToWriter({{"slow", slow, text.size()}}, [](const void*, size_t) { return true; }, options);
    // If the reader was never called, -1 becomes 0 and the check below fails on an empty string,
    // instead of a huge size being requested.
    std::string shown(static_cast<size_t>(std::max(shownAtFirstRead, 0L)), '\0');
    std::rewind(console);
    ASSERT_EQ(std::fread(&shown[0], 1, shown.size(), console), shown.size());
    std::fclose(console);
    const std::string line = "\n>slow: ";
    // Only the end is compared, as other text may come before it. The size test comes first
    // because the subtraction would wrap for a shorter string.
    EXPECT_TRUE(shown.size() >= line.size() && shown.substr(shown.size() - line.size()) == line)
        << threads << " threads: " << shown;
  }
}

TEST(StreamThreads, CallsSideBySideGiveWhatOneCallGives) {
  const std::vector<Entry> entries = SampleEntries();
  PackOptions options;
  options.blockSize = kSampleBlockSize;
  options.threads = 2;
  const std::string reference = PackToMemory(MemorySources(entries), options);
  constexpr int kCalls = 4;
  std::string archives[kCalls];
  std::vector<UnpackedEntry> restored[kCalls];
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; i++)
    threads.emplace_back([&, i] {
      // Each thread writes only to its own slot and just reads the shared entries and reference,
      // so no lock is needed; the results are looked at after all threads are joined.
      archives[i] = PackToMemory(MemorySources(entries), options);
      restored[i] = UnpackFromMemory(reference.data(), reference.size());
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kCalls; i++) {
    EXPECT_TRUE(archives[i] == reference) << "call " << i;
    std::vector<Entry> got;
    for (const UnpackedEntry& e : restored[i]) got.push_back({e.name, e.failed, e.data});
    EXPECT_EQ(got, Restorable(entries)) << "call " << i;
  }
}

}  // namespace
}  // namespace zelk::test
