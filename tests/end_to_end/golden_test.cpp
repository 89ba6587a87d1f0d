// The golden archives: packing their inputs reproduces them byte for byte,
// with the command and with the library from memory and through readers and
// writers, and unpacking them restores the inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <zelk.h>

#include "end_to_end/golden_manifest.h"
#include "end_to_end/run_zelk.h"
#include "library/streams.h"

namespace zelk::test {
namespace {

// The tests walk the archives listed in the manifest, which the fixture reads again for each test
// along with a fresh scratch directory. Those that run the command judge it by its exit status,
// its output and the files it leaves. Those that call the library turn the same inputs into Entry
// lists and compare the results in memory. An input that is listed but absent on disk is expected
// as a failed entry, so expectations are worked out from what the inputs folder holds.
class Golden : public ::testing::Test {
 protected:
  // Must stay the first member: inputs_ and archives_ are initialized from it in declaration
  // order. ReadManifest throws on a missing or empty manifest, so the loops over archives_ never
  // pass by having nothing to check.
  const std::string golden_ = RequiredEnv("ZELK_GOLDEN");
  const std::string inputs_ = golden_ + "/in";
  const std::vector<GoldenArchive> archives_ = ReadManifest(golden_);
  ScratchDir scratch_;
};

// On one thread and on eight: the archive does not depend on the count.
constexpr const char* kThreadCounts[] = {"1", "8"};

TEST_F(Golden, PackingReproducesEveryArchive) {
  for (const char* threads : kThreadCounts) {
    for (const GoldenArchive& a : archives_) {
      SCOPED_TRACE(a.archive + " on " + threads + " thread(s)");
      setenv("ZELK_THREADS", threads, 1);
      std::vector<std::string> args{"e"};
      if (a.option != "-") args.push_back(a.option);
      args.push_back(scratch_ / a.archive);
      args.insert(args.end(), a.files.begin(), a.files.end());
      Outcome run = RunZelk(inputs_, args);
      // A file named in the manifest but absent is stored as a failed entry,
      // which packing reports.
      bool allPresent = std::all_of(a.files.begin(), a.files.end(), [&](const std::string& name) {
        return std::filesystem::exists(inputs_ + "/" + name);
      });
      EXPECT_EQ(run.status, allPresent ? 0 : 254) << run.output;
      // Compared inside EXPECT_TRUE so that a mismatch doesn't print two whole binary archives.
      EXPECT_TRUE(ReadFile(scratch_ / a.archive) == ReadFile(golden_ + "/" + a.archive))
          << "the packed archive differs from the golden one";
    }
  }
}

TEST_F(Golden, UnpackingRestoresEveryFile) {
  for (const char* threads : kThreadCounts) {
    for (const GoldenArchive& a : archives_) {
      SCOPED_TRACE(a.archive + " on " + threads + " thread(s)");
      setenv("ZELK_THREADS", threads, 1);
      // One folder per archive and thread count, so files left by the first run can't stand in for
      // ones the second failed to write.
      std::string out = scratch_ / (a.archive + "." + threads);
      std::filesystem::create_directory(out);
      Outcome run = RunZelk(out, {"d", golden_ + "/" + a.archive});
      // Failed entries don't spoil the status here, whereas packing the same list ends with 254.
      EXPECT_EQ(run.status, 0) << run.output;
      Tree expected;
      for (const std::string& name : a.files)
        if (std::filesystem::exists(inputs_ + "/" + name))
          expected["_" + name] = ReadFile(inputs_ + "/" + name);
      Tree restored = ReadTree(out);
      // The count catches files that should not be there, which the loop below would not notice.
      // ReadTree also lists directories, so this holds only for manifest names without a folder
      // part.
      EXPECT_EQ(restored.size(), expected.size());
      // count() comes first because operator[] would insert an empty string for a missing name,
      // and a missing empty file would then pass.
      for (const auto& [name, content] : expected)
        EXPECT_TRUE(restored.count(name) && restored[name] == content)
            << name << " is missing or differs from the golden input";
    }
  }
}

// Listing gives every stored file's size and marks the failed entries;
// testing prints what unpacking prints; neither writes a file.
TEST_F(Golden, TestingAndListingAgreeWithTheInputs) {
  for (const GoldenArchive& a : archives_) {
    SCOPED_TRACE(a.archive);
    std::string work = scratch_ / a.archive;
    std::filesystem::create_directory(work);
    std::string archive = golden_ + "/" + a.archive;
    Outcome tested = RunZelk(work, {"t", archive});
    EXPECT_EQ(tested.status, 0) << tested.output;
    Outcome listed = RunZelk(work, {"l", archive});
    EXPECT_EQ(listed.status, 0) << listed.output;
    // Has to come before the "d" run at the end of the loop, which restores files into this same
    // folder.
    EXPECT_EQ(ReadTree(work), Tree{});

    // The size right-aligned in 12 columns, then the text.
    auto line = [](const std::string& column, const std::string& text) {
      // The column may hold at most 12 characters, as the unsigned subtraction would wrap beyond
      // that. "failed" gets 6 spaces before it, "1234" gets 8.
      return "\n" + std::string(12 - column.size(), ' ') + column + text;
    };
    std::string listing;
    uint64_t total = 0;
    size_t files = 0;
    for (const std::string& name : a.files) {
      std::string input = inputs_ + "/" + name;
      if (!std::filesystem::exists(input)) {
        listing += line("failed", "");
        continue;
      }
      uint64_t size = std::filesystem::file_size(input);
      listing += line(std::to_string(size), " " + name);
      total += size;
      files++;
    }
    // With three names listed and one absent, files is 2 and failed is 1, so the last line ends in
    // " total, 2 files, 1 failed".
    size_t failed = a.files.size() - files;
    std::string counts = std::to_string(files) + (files == 1 ? " file" : " files");
    if (failed) counts += ", " + std::to_string(failed) + " failed";
    listing += line(std::to_string(total), " total, " + counts);
    EXPECT_EQ(Masked(listed.output), kBanner + listing + kTotalTime);

    Outcome unpacked = RunZelk(work, {"d", archive});
    EXPECT_EQ(Masked(tested.output), Masked(unpacked.output));
  }
}

// The golden inputs as entries; a file that is not there is a failed entry.
std::vector<Entry> Entries(const std::string& inputs, const GoldenArchive& a) {
  std::vector<Entry> entries;
  for (const std::string& name : a.files) {
    bool present = std::filesystem::exists(inputs + "/" + name);
    entries.push_back({name, !present, present ? ReadFile(inputs + "/" + name) : ""});
  }
  return entries;
}

TEST_F(Golden, PackingFromMemoryAndReadersReproducesEveryArchive) {
  for (const GoldenArchive& a : archives_) {
    SCOPED_TRACE(a.archive);
    const std::string golden = ReadFile(golden_ + "/" + a.archive);
    const std::vector<Entry> entries = Entries(inputs_, a);
    PackOptions options;
    // For "-b64k" this is 64 << 10, or 65536 bytes; "-" gives the library's default.
    options.blockSize = BlockSize(a.option);
    EXPECT_TRUE(PackToMemory(MemorySources(entries), options) == golden) << "from memory";
    // Single bytes are the smallest pieces a reader can give; 4093 is odd, so its pieces mostly
    // straddle block boundaries, which lie at multiples of 1024.
    for (size_t chunk : {size_t{1}, size_t{4093}}) {
      std::string written;
      PackToWriter(ChunkedSources(entries, chunk), AppendingWriter(written), options);
      EXPECT_TRUE(written == golden) << "from readers of " << chunk << "-byte pieces";
    }
  }
}

TEST_F(Golden, UnpackingFromMemoryRestoresEveryEntry) {
  for (const GoldenArchive& a : archives_) {
    SCOPED_TRACE(a.archive);
    const std::string golden = ReadFile(golden_ + "/" + a.archive);
    std::vector<Entry> restored;
    for (UnpackedEntry& e : UnpackFromMemory(golden.data(), golden.size()))
      restored.push_back({e.name, e.failed, e.data});
    std::vector<Entry> expected = Restorable(Entries(inputs_, a));
    // Fatal on a mismatch, since the loop indexes both vectors by the expected size.
    ASSERT_EQ(restored.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
      EXPECT_EQ(restored[i].name, expected[i].name);
      EXPECT_EQ(restored[i].failed, expected[i].failed) << expected[i].name;
      EXPECT_TRUE(restored[i].data == expected[i].data) << expected[i].name << " differs";
    }
  }
}

}  // namespace
}  // namespace zelk::test
