// Unpacking archives put together byte by byte: the coded streams of known
// blocks, and every way the framing or a stream can be damaged or refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "end_to_end/hand_made.h"
#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

constexpr uint32_t kDefault = 4 << 20;

// Components within the 255-byte limit of one, 300 bytes in all.
const std::string kLongName = std::string(99, 'p') + "/" + std::string(99, 'q') + "/" +
                              std::string(100, 'r');

struct HandMadeCase {
  const char* label;
  std::string archive;
  std::string output;  // after the banner, masked
  int status;          // as the shell sees it
  Tree restored;       // what the run leaves beside the archive
  Tree existing = {};  // what lies beside the archive before the run
};

void PrintTo(const HandMadeCase& c, std::ostream* os) { *os << c.label; }

const HandMadeCase kCases[] = {
    {"TransformVector", ArchiveHeader(kDefault, 1) + Entry("a", kAabccaStream),
     Restoring("a", "H") + kTotalTime, 0, {{"_a", kAabcca}}},
    {"EmptyStream", ArchiveHeader(kDefault, 1) + Entry("a", kEmptyStream),
     Restoring("a", "") + kTotalTime, 0, {{"_a", ""}}},
    {"FailedEntryPassedOver", ArchiveHeader(kDefault, 2) + "\xFF" + Entry("a", kAabccaStream),
     Restoring("a", "H") + kTotalTime, 0, {{"_a", kAabcca}}},
    {"AnyOtherFlagStoresAFile", ArchiveHeader(kDefault, 1) + Entry("a", kAabccaStream, '\x01'),
     Restoring("a", "H") + kTotalTime, 0, {{"_a", kAabcca}}},
    {"NoEntries", ArchiveHeader(kDefault, 0), kTotalTime, 0, {}},
    {"EarlierFileEmptied", ArchiveHeader(kDefault, 1) + Entry("a", kAabccaStream),
     Restoring("a", "H") + kTotalTime, 0, {{"_a", kAabcca}},
     {{"_a", "an earlier file, longer than the restored one"}}},
    {"LargestBlockSize", ArchiveHeader(256 << 20, 1) + Entry("a", kAabccaStream),
     Restoring("a", "H") + kTotalTime, 0, {{"_a", kAabcca}}},
    {"DirectoriesMade", ArchiveHeader(kDefault, 1) + Entry("d1/d2/f", kAabccaStream),
     Restoring("d1/d2/f", "H") + kTotalTime, 0,
     {{"_d1/", ""}, {"_d1/d2/", ""}, {"_d1/d2/f", kAabcca}}},
    {"LongName", ArchiveHeader(kDefault, 1) + Entry(kLongName, kAabccaStream),
     Restoring(kLongName, "H") + kTotalTime, 0,
     {{"_" + kLongName.substr(0, 99) + "/", ""},
      {"_" + kLongName.substr(0, 199) + "/", ""},
      {"_" + kLongName, kAabcca}}},
    {"ImpossibleTransformOutput", ArchiveHeader(kDefault, 1) + Entry("a", kImpossibleStream),
     "\n>_a: H\nDamaged archive", 254, {}},
    {"EarlierFileKeptWhenDamaged", ArchiveHeader(kDefault, 1) + Entry("a", kImpossibleStream),
     "\n>_a: H\nDamaged archive", 254, {{"_a", "an earlier file"}}, {{"_a", "an earlier file"}}},
    {"BlockLongerThanTheHeaderAllows", ArchiveHeader(5, 1) + Entry("a", kAabccaStream),
     "\n>_a: \nDamaged archive", 254, {}},
    {"SecondFileDamaged",
     ArchiveHeader(kDefault, 2) + Entry("a", kAabccaStream) + Entry("b", kImpossibleStream),
     Restoring("a", "H") + "\n>_b: H\nDamaged archive", 254, {{"_a", kAabcca}}},
    {"StreamCutOff", ArchiveHeader(kDefault, 1) + Entry("a", kAabccaStream.substr(0, 6)),
     "\n>_a: \nDamaged archive", 254, {}},
    {"NameCutOff", ArchiveHeader(kDefault, 1) + std::string("\0abc", 4), "\nDamaged archive", 254,
     {}},
    {"FlagMissing", ArchiveHeader(kDefault, 3) + Entry("a", kEmptyStream) + "\xFF",
     Restoring("a", "") + "\nDamaged archive", 254, {{"_a", ""}}},
    {"BytesBehindTheLastEntry", ArchiveHeader(kDefault, 1) + Entry("a", kEmptyStream) + "a",
     Restoring("a", "") + "\nDamaged archive", 254, {{"_a", ""}}},
    {"UnsafeName",
     ArchiveHeader(kDefault, 2) + Entry("x/../../evil", kAabccaStream) + Entry("b", kAabccaStream),
     "\nUnsafe name x/../../evil" + Restoring("b", "H") + kTotalTime, 254, {{"_b", kAabcca}}},
    // A refused entry is only decoded as far as finding the next one needs,
    // so what only restoring its blocks would show goes unseen.
    {"UnsafeNameOverWhatNoBlockHas",
     ArchiveHeader(kDefault, 2) + Entry("x/../../x", kImpossibleStream) + Entry("b", kAabccaStream),
     "\nUnsafe name x/../../x" + Restoring("b", "H") + kTotalTime, 254, {{"_b", kAabcca}}},
    {"UnsafeNameShownWithoutControlBytes",
     ArchiveHeader(kDefault, 1) + Entry("a/../../\x1b]x\n", kAabccaStream),
     "\nUnsafe name a/../../?]x?" + std::string(kTotalTime), 254, {}},
    {"CannotCreate",
     ArchiveHeader(kDefault, 2) + Entry("a", kAabccaStream) + Entry("b", kAabccaStream),
     "\nCan't create _a" + Restoring("b", "H") + kTotalTime, 254,
     {{"_a/", ""}, {"_b", kAabcca}}, {{"_a/", ""}}},
    // A refused entry leaves no directory made on its way.
    {"NameEndingInASlash",
     ArchiveHeader(kDefault, 2) + Entry("dir/", kAabccaStream) + Entry("b", kAabccaStream),
     "\nCan't create _dir/" + Restoring("b", "H") + kTotalTime, 254, {{"_b", kAabcca}}},
    {"LeafTooLongLeavesNoDirectory",
     ArchiveHeader(kDefault, 2) + Entry("d/e/" + std::string(300, 'f'), kAabccaStream) +
         Entry("b", kAabccaStream),
     "\nCan't create _d/e/" + std::string(300, 'f') + Restoring("b", "H") + kTotalTime, 254,
     {{"_b", kAabcca}}},
    {"BlockSizeZero", ArchiveHeader(0, 0), "\nDamaged archive", 254, {}},
    {"BlockSizeAboveLargest", ArchiveHeader((256 << 20) + 1, 0), "\nDamaged archive", 254, {}},
    {"BlockSizeAllOnes", ArchiveHeader(0xFFFFFFFF, 0), "\nDamaged archive", 254, {}},
    {"HeaderCutOff", std::string("!zelk\0\0", 7), "\nDamaged archive", 254, {}},
    {"WrongSignature", "!zelK" + ArchiveHeader(kDefault, 0).substr(5), "\nInvalid signature", 254,
     {}},
    {"ShorterThanTheSignature", "!zel", "\nInvalid signature", 254, {}},
    {"EmptyArchive", "", "\nInvalid signature", 254, {}},
};

class HandMadeArchive : public ::testing::TestWithParam<HandMadeCase> {};

// The run happens in work/ one level below the scratch directory, so that a
// name that climbs out would show up in the scratch directory's tree.
TEST_P(HandMadeArchive, UnpacksAsExpected) {
  const HandMadeCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "work/arch", c.archive);
  for (const auto& [name, content] : c.existing) {
    if (name.back() == '/')
      std::filesystem::create_directories(dir / ("work/" + name));
    else
      WriteFile(dir / ("work/" + name), content);
  }
  Outcome run = RunZelk(dir / "work", {"d", "arch"});
  EXPECT_EQ(Masked(run.output), kBanner + c.output);
  EXPECT_EQ(run.status, c.status);
  Tree expected{{"work/", ""}, {"work/arch", c.archive}};
  for (const auto& [name, content] : c.restored) expected["work/" + name] = content;
  EXPECT_EQ(ReadTree(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, HandMadeArchive, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.label); });

// Something already lies where a restored file would go that must not be
// written through: the entry is passed over, the next one restored.
struct InTheWayCase {
  const char* label;
  const char* archive;  // the archive's name
  std::string stored;   // the first entry's name
  void (*prepare)(const ScratchDir& dir);
};

void PrintTo(const InTheWayCase& c, std::ostream* os) { *os << c.label; }

const InTheWayCase kInTheWay[] = {
    {"TheArchiveItself", "_a", "a", [](const ScratchDir&) {}},
    {"Fifo", "arch", "a",
     [](const ScratchDir& dir) {
       if (!MakeFifo(dir / "work/_a")) GTEST_SKIP() << "no FIFOs on this system";
     }},
    {"LinkToAFile", "arch", "a",
     [](const ScratchDir& dir) {
       std::error_code failed;
       std::filesystem::create_symlink(dir / "outside/file", dir / "work/_a", failed);
       if (failed) GTEST_SKIP() << "symbolic links cannot be made here: " << failed.message();
     }},
    {"LinkToADirectory", "arch", "d/file",
     [](const ScratchDir& dir) {
       std::error_code failed;
       std::filesystem::create_directory_symlink(dir / "outside", dir / "work/_d", failed);
       if (failed) GTEST_SKIP() << "symbolic links cannot be made here: " << failed.message();
     }},
};

class OutputInTheWay : public ::testing::TestWithParam<InTheWayCase> {};

TEST_P(OutputInTheWay, IsLeftAlone) {
  const InTheWayCase& c = GetParam();
  ScratchDir dir;
  const std::string archive =
      ArchiveHeader(kDefault, 2) + Entry(c.stored, kAabccaStream) + Entry("b", kAabccaStream);
  WriteFile(dir / "work/" + c.archive, archive);
  WriteFile(dir / "outside/file", "keep");
  c.prepare(dir);
  if (::testing::Test::IsSkipped()) return;
  Outcome run = RunZelk(dir / "work", {"d", c.archive}, 20);
  EXPECT_EQ(Masked(run.output),
            kBanner + ("\nCan't create _" + c.stored) + Restoring("b", "H") + kTotalTime);
  EXPECT_EQ(run.status, 254);
  EXPECT_EQ(ReadFile(dir / "work/" + c.archive), archive);
  EXPECT_EQ(ReadFile(dir / "work/_b"), kAabcca);
  EXPECT_EQ(ReadTree(dir / "outside"), (Tree{{"file", "keep"}}));
}

INSTANTIATE_TEST_SUITE_P(Table, OutputInTheWay, ::testing::ValuesIn(kInTheWay),
                         [](const auto& p) { return std::string(p.param.label); });

// Names that Windows would take for something other than a file below the
// folder: a parent split at either separator, a drive, UNC and device
// paths, a stream after ':', reserved device names with any extension in
// any case, components ending in a dot or a space. Windows refuses each as
// an unsafe name and restores the entry after it; on POSIX they are
// ordinary bytes of a name and restore below the folder. Either way nothing
// appears outside it.
const char* const kWindowsNames[] = {
    "a\\..\\..\\x", "a/..\\..\\x", "a\\..\\../x", "C:x", "c:\\Windows\\x", "C:/x",
    "\\\\server\\share\\x", "//server/share/x", "\\/server/x", "\\\\?\\C:\\x",
    "\\\\.\\pipe\\x", "file.txt:stream", "a/b:c", "a/CON", "d\\Nul.txt", "x/com1",
    "y\\LPT9.log", "z/aux.tar.gz", "w/PrN", "v/CONOUT$", "a.", "dir./x", "b ", "dir \\x", "a\\b.",
};

TEST(WindowsNames, AreRefusedOnWindowsAndOrdinaryElsewhere) {
  for (const char* name : kWindowsNames) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const std::string archive = ArchiveHeader(kDefault, 2) + Entry(name, kAabccaStream) +
                                Entry("after", kAabccaStream);
    WriteFile(dir / "work/arch", archive);
    Outcome run = RunZelk(dir / "work", {"d", "arch"});
    Tree tree = ReadTree(dir.path());
    for (const auto& [path, content] : tree)
      EXPECT_EQ(path.compare(0, 5, "work/"), 0) << path << " outside the folder";
    EXPECT_EQ(tree["work/_after"], kAabcca);
#ifdef _WIN32
    EXPECT_EQ(Masked(run.output), kBanner + ("\nUnsafe name " + std::string(name)) +
                                      Restoring("after", "H") + kTotalTime);
    EXPECT_EQ(run.status, 254);
    EXPECT_EQ(tree, (Tree{{"work/", ""}, {"work/arch", archive}, {"work/_after", kAabcca}}));
#else
    EXPECT_EQ(Masked(run.output),
              kBanner + Restoring(name, "H") + Restoring("after", "H") + kTotalTime);
    EXPECT_EQ(run.status, 0);
    std::string restored = "work/_";
    for (const char* c = name; *c; c++)
      if (*c != '/' || restored.back() != '/') restored.push_back(*c);
    EXPECT_EQ(tree[restored], kAabcca);
#endif
  }
}

// A hard link planted as the restored name is replaced, never written
// through: the file outside keeps its bytes whether the entry restores or is
// damaged, and a damaged entry leaves the link as it was.
TEST(HardLinkInTheWay, TheFileOutsideIsUntouched) {
  struct LinkCase {
    const char* what;
    std::string stream;
    std::string output;  // after the banner, masked
    int status;
    std::string restored;  // what _x holds afterwards
  };
  const LinkCase cases[] = {
      {"restored", kAabccaStream, Restoring("x", "H") + kTotalTime, 0, kAabcca},
      {"damaged", kImpossibleStream, "\n>_x: H\nDamaged archive", 254, "keep"},
  };
  for (const LinkCase& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "work/arch", ArchiveHeader(kDefault, 1) + Entry("x", c.stream));
    WriteFile(dir / "outside/file", "keep");
    std::filesystem::create_hard_link(dir / "outside/file", dir / "work/_x");
    Outcome run = RunZelk(dir / "work", {"d", "arch"});
    EXPECT_EQ(Masked(run.output), kBanner + c.output) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(ReadTree(dir / "outside"), (Tree{{"file", "keep"}})) << c.what;
    EXPECT_EQ(ReadFile(dir / "work/_x"), c.restored) << c.what;
    EXPECT_EQ(ReadTree(dir / "work").size(), 2u) << c.what << ": a temporary file was left";
  }
}

TEST(HandMadeArchive, MissingArchive) {
  ScratchDir dir;
  Outcome run = RunZelk(dir.path(), {"d", "arch"});
  EXPECT_EQ(Masked(run.output), std::string(kBanner) + "\nCan't open input");
  EXPECT_EQ(run.status, 254);
  EXPECT_EQ(ReadTree(dir.path()), Tree{});
}

}  // namespace
}  // namespace zelk::test
