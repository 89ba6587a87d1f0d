// Testing (t) and listing (l) an archive through the real binary: the exact
// lines and statuses for good, cut, flipped and hostile archives, and
// nothing created or changed in the working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "end_to_end/hand_made.h"
#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

constexpr uint32_t kDefault = 4 << 20;

std::string Golden(const std::string& name) {
  return ReadFile(RequiredEnv("ZELK_GOLDEN") + "/" + name);
}

// banana (6 bytes), empty, a failed entry, runs (120,663 bytes in two 64 KiB
// blocks) and text-flat (60,000 bytes).
std::string SeveralFiles() { return Golden("several-files.zk"); }

// Cut inside the stream of runs.
std::string SeveralFilesCut() { return SeveralFiles().substr(0, 1000); }

// One bit flipped inside the stream of text-flat.
std::string SeveralFilesFlipped() {
  std::string archive = SeveralFiles();
  archive[1200] = static_cast<char>(archive[1200] ^ 0x10);
  return archive;
}

const std::string kDamaged = "\nDamaged archive";
const std::string kTotal = kTotalTime;

struct TestListCase {
  const char* label;
  std::string (*archive)();
  std::string tested;  // what t prints after the banner, masked
  int testStatus;      // as the shell sees it
  std::string listed;  // what l prints after the banner, masked
  int listStatus;
  Tree existing = {};  // lying beside the archive before the runs
};

void PrintTo(const TestListCase& c, std::ostream* os) { *os << c.label; }

const TestListCase kCases[] = {
    {"SeveralFilesAFailedAndAnEmptyOne", SeveralFiles,
     Restoring("banana", "H") + Restoring("empty", "") + Restoring("runs", "HH") +
         Restoring("text-flat", "H") + kTotal,
     0,
     "\n           6 banana"
     "\n           0 empty"
     "\n      failed"
     "\n      120663 runs"
     "\n       60000 text-flat"
     "\n      180669 total, 4 files, 1 failed" + kTotal,
     0},
    {"CutShort", SeveralFilesCut,
     Restoring("banana", "H") + Restoring("empty", "") + "\n>_runs: H" + kDamaged, 254,
     "\n           6 banana"
     "\n           0 empty"
     "\n      failed" + kDamaged, 254},
    {"BitFlipped", SeveralFilesFlipped,
     Restoring("banana", "H") + Restoring("empty", "") + Restoring("runs", "HH") +
         "\n>_text-flat: " + kDamaged,
     254,
     "\n           6 banana"
     "\n           0 empty"
     "\n      failed"
     "\n      120663 runs" + kDamaged,
     254},
    // Testing refuses what unpacking refuses; listing shows the name as stored.
    {"UnsafeName",
     [] {
       return ArchiveHeader(kDefault, 2) + Entry("x/../../z", kAabccaStream) + Entry("b", kAabccaStream);
     },
     "\nUnsafe name x/../../z" + Restoring("b", "H") + kTotal, 254,
     "\n           6 x/../../z"
     "\n           6 b"
     "\n          12 total, 2 files" + kTotal, 0},
    // A refused entry is passed over as listing reads it.
    {"UnsafeNameOverWhatNoBlockHas",
     [] {
       return ArchiveHeader(kDefault, 2) + Entry("x/../../x", kImpossibleStream) +
              Entry("b", kAabccaStream);
     },
     "\nUnsafe name x/../../x" + Restoring("b", "H") + kTotal, 254,
     "\n           3 x/../../x"
     "\n           6 b"
     "\n           9 total, 2 files" + kTotal, 0},
    // Only restoring the block shows this damage, and listing does not restore.
    {"WhatNoBlockHas", [] { return ArchiveHeader(kDefault, 1) + Entry("a", kImpossibleStream); },
     "\n>_a: H" + kDamaged, 254,
     "\n           3 a"
     "\n           3 total, 1 file" + kTotal, 0},
    {"ControlBytesInTheName",
     [] { return ArchiveHeader(kDefault, 1) + Entry("c\x01\x1b[7m", kAabccaStream); },
     Restoring("c??[7m", "H") + kTotal, 0,
     "\n           6 c??[7m"
     "\n           6 total, 1 file" + kTotal, 0},
    {"NoEntries", [] { return ArchiveHeader(kDefault, 0); }, kTotal, 0,
     "\n           0 total, 0 files" + kTotal, 0},
    {"BytesBehindTheLastEntry",
     [] { return ArchiveHeader(kDefault, 1) + Entry("a", kEmptyStream) + "a"; },
     Restoring("a", "") + kDamaged, 254,
     "\n           0 a" + kDamaged, 254},
    {"WrongSignature", [] { return "!zelK" + ArchiveHeader(kDefault, 0).substr(5); },
     "\nInvalid signature", 254, "\nInvalid signature", 254},
    // Testing creates nothing, so what lies in the way of unpacking is no concern.
    {"DirectoryWhereAFileWouldGo",
     [] { return ArchiveHeader(kDefault, 1) + Entry("a", kAabccaStream); },
     Restoring("a", "H") + kTotal, 0,
     "\n           6 a"
     "\n           6 total, 1 file" + kTotal, 0, {{"_a/", ""}}},
};

class TestAndList : public ::testing::TestWithParam<TestListCase> {};

// The runs happen in work/ one level below the scratch directory, so that a
// name that climbs out would show up in the scratch directory's tree.
TEST_P(TestAndList, PrintAndEndAsExpectedAndCreateNothing) {
  const TestListCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "work/arch", c.archive());
  for (const auto& [name, content] : c.existing) {
    if (name.back() == '/')
      std::filesystem::create_directories(dir / ("work/" + name));
    else
      WriteFile(dir / ("work/" + name), content);
  }
  const Tree before = ReadTree(dir.path());

  Outcome tested = RunZelk(dir / "work", {"t", "arch"});
  EXPECT_EQ(Masked(tested.output), kBanner + c.tested);
  EXPECT_EQ(tested.status, c.testStatus);
  EXPECT_EQ(ReadTree(dir.path()), before) << "testing changed the directory";

  Outcome listed = RunZelk(dir / "work", {"l", "arch"});
  EXPECT_EQ(Masked(listed.output), kBanner + c.listed);
  EXPECT_EQ(listed.status, c.listStatus);
  EXPECT_EQ(ReadTree(dir.path()), before) << "listing changed the directory";
}

INSTANTIATE_TEST_SUITE_P(Table, TestAndList, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(TestAndList, MissingArchive) {
  ScratchDir dir;
  for (const char* mode : {"t", "l"}) {
    Outcome run = RunZelk(dir.path(), {mode, "arch"});
    EXPECT_EQ(Masked(run.output), std::string(kBanner) + "\nCan't open input") << mode;
    EXPECT_EQ(run.status, 254) << mode;
  }
  EXPECT_EQ(ReadTree(dir.path()), Tree{});
}

}  // namespace
}  // namespace zelk::test
