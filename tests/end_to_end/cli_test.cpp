// The command line as the shell runs it: options, mode letters, the archive
// name's place, the messages and exit statuses, and the bytes of the
// smallest archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

// Used as the expected header size when no option is given and also when the given size is
// refused.
constexpr uint32_t kDefault = 4 << 20;
const std::string kInput = "hello";            // the file a of every case
const std::string kPackedA = "\n>a: D\bW\t#ms";  // its progress line
const std::string kInvalidRange = "\nInvalid range, assuming default";

struct CommandCase {
  const char* label;
  std::vector<std::string> args;
  std::string output;      // after the banner, masked
  int status;              // as the shell sees it
  const char* archive;     // the one file the run creates, or null
  // Both are compared only when archive is set, so rows with nullptr leave them at zero.
  uint32_t blockSize = 0;  // and its header's fields
  uint8_t entries = 0;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label; }

// The unit scales the number: 1m is 1 << 20 and 1k is 1024, while 4M or a bare number counts
// kibibytes, so -b4096 gives 4096 * 1024, which equals kDefault. A size out of range falls back to
// kDefault with a message, and the run still ends with 0. The header's entry count includes files
// that could not be opened, as the last row shows with 1. The rows copy the strings above during
// initialisation, so those must stay defined before the table.
const CommandCase kCommands[] = {
    {"NoArguments", {}, kUsage, 255, nullptr},
    {"PackLetterOnly", {"e"}, kUsage, 255, nullptr},
    {"UnpackLetterOnly", {"d"}, kUsage, 255, nullptr},
    {"OptionLast", {"e", "-b1m"}, kUsage, 255, nullptr},
    // Unpacking takes the archive from the second argument, whatever it
    // holds, and ignores the rest.
    {"UnpackTakesNoOption", {"d", "-b1m", "a"}, "\nCan't open input", 254, nullptr},
    {"UnpackIgnoresFurtherArguments", {"d", "a", "missing"}, "\nInvalid signature", 254, nullptr},
    // Testing and listing take the archive as unpacking does.
    {"TestLetterOnly", {"t"}, kUsage, 255, nullptr},
    {"ListLetterOnly", {"l"}, kUsage, 255, nullptr},
    {"TestTakesNoOption", {"t", "-b1m", "a"}, "\nCan't open input", 254, nullptr},
    {"WordStartingWithL", {"list", "a", "missing"}, "\nInvalid signature", 254, nullptr},
    {"LetterX", {"x", "arch", "a"}, kTotalTime, 0, nullptr},
    {"LetterA", {"a", "arch"}, kTotalTime, 0, nullptr},
    {"LetterB", {"b", "arch"}, kTotalTime, 0, nullptr},
    {"NoOption", {"e", "arch", "a"}, BlockLine(kDefault) + kPackedA + kTotalTime, 0, "arch",
     kDefault, 1},
    {"WordStartingWithE", {"enc", "arch", "a"}, BlockLine(kDefault) + kPackedA + kTotalTime, 0,
     "arch", kDefault, 1},
    {"OneMebibyte", {"e", "-b1m", "arch", "a"}, "\nblock: 1m, memory: 6690k" + kPackedA + kTotalTime,
     0, "arch", 1 << 20, 1},
    {"LargestSize", {"e", "-b256m", "arch", "a"},
     "\nblock: 256m, memory: 1573410k" + kPackedA + kTotalTime, 0, "arch", 256 << 20, 1},
    {"AboveLargest", {"e", "-b257m", "arch", "a"},
     kInvalidRange + BlockLine(kDefault) + kPackedA + kTotalTime, 0, "arch", kDefault, 1},
    {"ZeroSize", {"e", "-b0m", "arch", "a"},
     kInvalidRange + BlockLine(kDefault) + kPackedA + kTotalTime, 0, "arch", kDefault, 1},
    {"SizeMissing", {"e", "-b", "arch", "a"},
     kInvalidRange + BlockLine(kDefault) + kPackedA + kTotalTime, 0, "arch", kDefault, 1},
    {"SizeNotANumber", {"e", "-bx", "arch", "a"},
     kInvalidRange + BlockLine(kDefault) + kPackedA + kTotalTime, 0, "arch", kDefault, 1},
    // 5000 * 2^20 mod 2^32 = 947,912,704, still above the largest size.
    {"SizeWrapsPast32Bits", {"e", "-b5000m", "arch", "a"},
     kInvalidRange + BlockLine(kDefault) + kPackedA + kTotalTime, 0, "arch", kDefault, 1},
    {"OtherFlag", {"e", "-x", "arch", "a"},
     "\nInvalid flag" + BlockLine(kDefault) + kPackedA + kTotalTime, 0, "arch", kDefault, 1},
    {"CapitalMIsKibibytes", {"e", "-b4M", "arch", "a"},
     "\nblock: 0m, memory: 570k" + kPackedA + kTotalTime, 0, "arch", 4096, 1},
    {"NoUnitIsKibibytes", {"e", "-b4096", "arch"}, BlockLine(kDefault) + kTotalTime, 0, "arch",
     kDefault, 0},
    {"OneKibibyte", {"e", "-b1k", "arch", "a", "a"},
     "\nblock: 0m, memory: 552k" + kPackedA + kPackedA + kTotalTime, 0, "arch", 1024, 2},
    // Only the argument right after the mode letter is an option; in another
    // place it is a file name, here of none that exists.
    {"OptionAfterArchiveIsAFile", {"e", "arch", "-b1m"},
     BlockLine(kDefault) + "\nCan't open -b1m" + kTotalTime, 254, "arch", kDefault, 1},
};

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, PrintsExitsAndWritesTheHeader) {
  const CommandCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "a", kInput);
  Outcome run = RunZelk(dir.path(), c.args);
  EXPECT_EQ(Masked(run.output), kBanner + c.output);
  EXPECT_EQ(run.status, c.status);
  Tree expected{{"a", kInput}};
  Tree after = ReadTree(dir.path());
  if (c.archive) {
    // ASSERT stops here because after[c.archive] below would insert an empty entry for a missing
    // archive.
    ASSERT_TRUE(after.count(c.archive)) << "no archive " << c.archive;
    EXPECT_EQ(after[c.archive].substr(0, 10), ArchiveHeader(c.blockSize, c.entries));
    // Copying the real archive into the expectation leaves its content past the 10 header bytes
    // unchecked here; the comparison below then shows that no other file appeared and that a is
    // unchanged.
    expected[c.archive] = after[c.archive];
  }
  EXPECT_EQ(after, expected);
}

// The label becomes part of the test name, so labels must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::ValuesIn(kCommands),
                         [](const auto& p) { return std::string(p.param.label); });

// The smallest archives, byte for byte.
struct ArchiveCase {
  const char* label;
  std::vector<std::string> files;
  std::string bytes;
  int packStatus = 0;  // 254 when a file is stored as a failed entry
};

void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.label; }

const std::string kEmptyStream(4, '\0');
// The explicit length 3 keeps the zero bytes around the name, since a plain literal would end at
// the first one. With the stream the entry takes 3 + 4 = 7 bytes.
const std::string kEmptyA = std::string("\0a\0", 3) + kEmptyStream;

// A file that could not be packed leaves the single byte FF, without its name, so 255 missing
// files make 10 + 255 = 265 bytes. EmptyFile spells out its 17 bytes, 10 of header and 7 of entry,
// without ArchiveHeader and kEmptyA, so it does not depend on those helpers being right.
const ArchiveCase kArchives[] = {
    {"NoFiles", {}, ArchiveHeader(kDefault, 0)},
    {"EmptyFile",
     {"a"},
     std::string("\x21\x7a\x65\x6c\x6b\x00\x00\x40\x00\x01\x00\x61\x00\x00\x00\x00\x00", 17)},
    {"MissingFile", {"missing"}, ArchiveHeader(kDefault, 1) + "\xFF", 254},
    {"Directory", {"sub"}, ArchiveHeader(kDefault, 1) + "\xFF", 254},
    {"Fifo", {"fifo"}, ArchiveHeader(kDefault, 1) + "\xFF", 254},
    {"MissingThenEmpty", {"missing", "a"}, ArchiveHeader(kDefault, 2) + "\xFF" + kEmptyA, 254},
    {"MostFiles", std::vector<std::string>(255, "missing"),
     ArchiveHeader(kDefault, 255) + std::string(255, '\xFF'), 254},
};

class SmallArchive : public ::testing::TestWithParam<ArchiveCase> {};

// Packs from in to an archive beside it, compares every byte, then unpacks into an empty out, so
// that listing out shows restored files alone.
TEST_P(SmallArchive, HasExactlyTheFormatsBytesAndUnpacks) {
  const ArchiveCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "in/a", "");
  std::filesystem::create_directory(dir / "in/sub");
  // The FIFO is made only for the row that names it, so the other rows still run on systems
  // without FIFOs.
  if (std::count(c.files.begin(), c.files.end(), "fifo") > 0 && !MakeFifo(dir / "in/fifo"))
    GTEST_SKIP() << "no FIFOs on this system";
  std::vector<std::string> args{"e", "../arch"};
  args.insert(args.end(), c.files.begin(), c.files.end());
  // Opening a FIFO that has no writer can block forever, so the run gets a limit of 20 seconds.
  Outcome packed = RunZelk(dir / "in", args, 20);
  ASSERT_EQ(packed.status, c.packStatus) << packed.output;
  EXPECT_EQ(ReadFile(dir / "arch"), c.bytes);

  std::filesystem::create_directory(dir / "out");
  Outcome unpacked = RunZelk(dir / "out", {"d", "../arch"});
  // Failed entries restore nothing, print nothing and do not change the status: MissingThenEmpty
  // packs with 254 but unpacks with 0 and yields only _a.
  bool storesA = std::find(c.files.begin(), c.files.end(), "a") != c.files.end();
  EXPECT_EQ(Masked(unpacked.output),
            std::string(kBanner) + (storesA ? "\n>_a: \t#ms" : "") + kTotalTime);
  EXPECT_EQ(unpacked.status, 0);
  Tree restored;
  if (storesA) restored["_a"] = "";
  EXPECT_EQ(ReadTree(dir / "out"), restored);
}

INSTANTIATE_TEST_SUITE_P(Table, SmallArchive, ::testing::ValuesIn(kArchives),
                         [](const auto& p) { return std::string(p.param.label); });

// Packing runs that are refused or fail: nothing that exists is changed.
struct RefusalCase {
  const char* label;
  std::vector<std::string> args;
  std::string output;  // after the banner, masked
  int status;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

// Puts the mode letter and the archive in front: Pack("arch", {"a", "link"}) gives e, arch, a,
// link.
std::vector<std::string> Pack(const char* archive, std::vector<std::string> files) {
  files.insert(files.begin(), {"e", archive});
  return files;
}

// 256 files is one more than a uint8_t count can hold. The archive is recognised among the inputs
// by another path and by a hard link, so comparing the arguments as text would not be enough.
// /dev/full opens normally and fails on writing, which is why its row alone shows the block and
// progress lines before the error.
const RefusalCase kRefusals[] = {
    {"TooManyFilesForANewArchive", Pack("fresh", std::vector<std::string>(256, "a")),
     "\nToo many files", 255},
    {"TooManyFilesForAnExistingArchive", Pack("arch", std::vector<std::string>(300, "a")),
     "\nToo many files", 255},
    {"ArchiveNamedAgain", Pack("arch", {"a", "arch"}), "\nArchive is also an input", 254},
    {"ArchiveByAnotherPath", Pack("arch", {"./arch"}), "\nArchive is also an input", 254},
    {"ArchiveByAHardLink", Pack("arch", {"a", "link"}), "\nArchive is also an input", 254},
    {"ArchiveInAMissingDirectory", Pack("no-dir/arch", {"a"}), "\nCan't open output", 254},
    {"WriteError", Pack("/dev/full", {"a"}),
     BlockLine(kDefault) + kPackedA + "\nCan't write output", 254},
};

class PackRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PackRefusal, ReportsAndLeavesTheFilesAlone) {
  const RefusalCase& c = GetParam();
#ifdef _WIN32
  if (std::count(c.args.begin(), c.args.end(), "/dev/full") > 0) GTEST_SKIP() << "no /dev/full";
#endif
  ScratchDir dir;
  WriteFile(dir / "a", kInput);
  // An archive of no entries is already complete, so truncating it or adding an entry would show
  // in the comparison at the end.
  WriteFile(dir / "arch", ArchiveHeader(kDefault, 0));
  std::filesystem::create_hard_link(dir / "arch", dir / "link");
  Tree before = ReadTree(dir.path());
  Outcome run = RunZelk(dir.path(), c.args);
  EXPECT_EQ(Masked(run.output), kBanner + c.output);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(ReadTree(dir.path()), before);
}

// The prefix registers the suite as Table/PackRefusal, so the plain TEST below can use the name
// PackRefusal without mixing two fixtures in one suite.
INSTANTIATE_TEST_SUITE_P(Table, PackRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& p) { return std::string(p.param.label); });

// Named as an input though it does not exist yet: opening the archive would
// create the very file the packer then reads while writing it.
TEST(PackRefusal, NewArchiveNamedAsItsOwnInput) {
  // Unlike in the table, no arch exists here, so a check that compares existing files alone would
  // find no match.
  ScratchDir dir;
  Outcome run = RunZelk(dir.path(), {"e", "arch", "arch"});
  EXPECT_EQ(Masked(run.output), std::string(kBanner) + "\nArchive is also an input");
  EXPECT_EQ(run.status, 254);
}

}  // namespace
}  // namespace zelk::test
