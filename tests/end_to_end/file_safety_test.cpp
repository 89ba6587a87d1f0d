// Runs that must lose nothing and hide nothing: a file named where the
// archive goes is refused, every input left out is named, a restored name
// is judged as it is written, and names reach the terminal only as safe
// text. Each case is a directory before the run, the command, what it
// prints and returns, and the whole directory after it.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

constexpr uint32_t kDefault = 4 << 20;
const std::string kEmptyStream(4, '\0');
const std::string kFailed = "\xFF";
const std::string kRefused = "\nNot an archive, not replaced: ";

// The entry of an empty file: flag, name, zero byte, the empty stream.
std::string Stored(const std::string& name) {
  return std::string(1, '\0') + name + std::string(1, '\0') + kEmptyStream;
}

std::string Packed(const std::string& shownName) { return "\n>" + shownName + ": \t#ms"; }
std::string Restored(const std::string& shownName) { return "\n>_" + shownName + ": \t#ms"; }

// Names that must not reach the terminal as they are, and what is shown.
const std::string kEscape = "e\x1b[1m";         // ESC, a C0 control
const std::string kUtf8C1 = "c\xc2\x9b\xc2\x9d";  // U+009B and U+009D
const std::string kRawC1 = "r\x9b";             // not UTF-8 at all
const std::string kMalformed = "m\xc0\xaf\xed\xa0\x80\xe2\x82";  // overlong, surrogate, cut off
const std::string kDelete = "d\x7f";
const std::string kValid = "caf\xc3\xa9\xf0\x9f\x98\x80";  // kept as it is

struct SafetyCase {
  const char* label;
  Tree before;  // the run's directory; a name ending in '/' is a directory
  std::vector<std::string> args;
  std::string output;  // after the banner, masked
  int status;          // as the shell sees it
  Tree after;          // the whole directory afterwards
};

void PrintTo(const SafetyCase& c, std::ostream* os) { *os << c.label; }

Tree With(Tree tree, const Tree& more) {
  for (const auto& [name, content] : more) tree[name] = content;
  return tree;
}

const Tree kNotes{{"notes.md", "# Notes\n"}};
const Tree kLog{{"server.log", "12:00 started\n"}};
const Tree kEmptyA{{"a", ""}};

const SafetyCase kCases[] = {
    // A file named where the archive goes is not an archive: refused.
    {"SwappedArguments", kNotes, {"e", "notes.md", "new.zk"}, kRefused + "notes.md", 254, kNotes},
    {"ForgottenArchiveName", kLog, {"e", "-b16m", "server.log"}, kRefused + "server.log", 254, kLog},
    {"ShorterThanTheSignature", With(kEmptyA, {{"x", "!zel"}}), {"e", "x", "a"}, kRefused + "x", 254,
     With(kEmptyA, {{"x", "!zel"}})},
    {"RefusedNameShownSafely", {{kEscape, "text"}}, {"e", kEscape}, kRefused + "e?[1m", 254,
     {{kEscape, "text"}}},
    // An archive or an empty file is replaced as always.
    {"ReplacesAnArchive", With(kEmptyA, {{"arch", ArchiveHeader(kDefault, 0)}}), {"e", "arch", "a"},
     BlockLine(kDefault) + Packed("a") + kTotalTime, 0,
     With(kEmptyA, {{"arch", ArchiveHeader(kDefault, 1) + Stored("a")}})},
    {"ReplacesAnEmptyFile", With(kEmptyA, {{"arch", ""}}), {"e", "arch", "a"},
     BlockLine(kDefault) + Packed("a") + kTotalTime, 0,
     With(kEmptyA, {{"arch", ArchiveHeader(kDefault, 1) + Stored("a")}})},
    // Every input stored as a failed entry is named; the archive is the same.
    {"MissingInput", kEmptyA, {"e", "a.zk", "missing.txt", "a"},
     BlockLine(kDefault) + "\nCan't open missing.txt" + Packed("a") + kTotalTime, 254,
     With(kEmptyA, {{"a.zk", ArchiveHeader(kDefault, 2) + kFailed + Stored("a")}})},
    {"DirectoryInput", {{"somedir/", ""}}, {"e", "a.zk", "somedir"},
     BlockLine(kDefault) + "\nCan't open somedir" + kTotalTime, 254,
     {{"somedir/", ""}, {"a.zk", ArchiveHeader(kDefault, 1) + kFailed}}},
    {"StandardInput", {}, {"e", "a.zk", "/dev/stdin"},
     BlockLine(kDefault) + "\nCan't open /dev/stdin" + kTotalTime, 254,
     {{"a.zk", ArchiveHeader(kDefault, 1) + kFailed}}},
    {"OptionInTheWrongPlace", {{"h.txt", ""}}, {"e", "a.zk", "-b16m", "h.txt"},
     BlockLine(kDefault) + "\nCan't open -b16m" + Packed("h.txt") + kTotalTime, 254,
     {{"h.txt", ""}, {"a.zk", ArchiveHeader(kDefault, 2) + kFailed + Stored("h.txt")}}},
    // Packing shows names the safe way too, stored names stay as given.
    {"PackedNamesShownSafely",
     {{kEscape, ""}, {kUtf8C1, ""}, {kRawC1, ""}, {kMalformed, ""}, {kDelete, ""}, {kValid, ""}},
     {"e", "a.zk", kEscape, kUtf8C1, kRawC1, kMalformed, kDelete, kValid, "\x1b[2J"},
     BlockLine(kDefault) + Packed("e?[1m") + Packed("c??") + Packed("r?") + Packed("m???????") +
         Packed("d?") + Packed(kValid) + "\nCan't open ?[2J" + kTotalTime,
     254,
     {{kEscape, ""}, {kUtf8C1, ""}, {kRawC1, ""}, {kMalformed, ""}, {kDelete, ""}, {kValid, ""},
      {"a.zk", ArchiveHeader(kDefault, 7) + Stored(kEscape) + Stored(kUtf8C1) + Stored(kRawC1) +
                   Stored(kMalformed) + Stored(kDelete) + Stored(kValid) + kFailed}}},
    // The ".." check looks at the restored name, "_" in front.
    {"ParentFirstRestoresBelow", {{"r.zk", ArchiveHeader(kDefault, 1) + Stored("../r.md")}},
     {"d", "r.zk"}, Restored("../r.md") + kTotalTime, 0,
     {{"r.zk", ArchiveHeader(kDefault, 1) + Stored("../r.md")}, {"_../", ""}, {"_../r.md", ""}}},
    {"ParentAloneRestoresBelow", {{"r.zk", ArchiveHeader(kDefault, 1) + Stored("..")}},
     {"d", "r.zk"}, Restored("..") + kTotalTime, 0,
     {{"r.zk", ArchiveHeader(kDefault, 1) + Stored("..")}, {"_..", ""}}},
    {"ClimbingNameRefused", {{"r.zk", ArchiveHeader(kDefault, 1) + Stored("a/../../x")}},
     {"d", "r.zk"}, "\nUnsafe name a/../../x" + std::string(kTotalTime), 254,
     {{"r.zk", ArchiveHeader(kDefault, 1) + Stored("a/../../x")}}},
    {"RestoredNamesShownSafely",
     {{"n.zk", ArchiveHeader(kDefault, 4) + Stored(kUtf8C1) + Stored(kRawC1) + Stored(kMalformed) +
                   Stored(kValid)}},
     {"d", "n.zk"},
     Restored("c??") + Restored("r?") + Restored("m???????") + Restored(kValid) + kTotalTime, 0,
     {{"n.zk", ArchiveHeader(kDefault, 4) + Stored(kUtf8C1) + Stored(kRawC1) + Stored(kMalformed) +
                   Stored(kValid)},
      {"_" + kUtf8C1, ""},
      {"_" + kRawC1, ""},
      {"_" + kMalformed, ""},
      {"_" + kValid, ""}}},
};

void MakeTree(const std::string& directory, const Tree& tree) {
  for (const auto& [name, content] : tree) {
    if (name.back() == '/')
      std::filesystem::create_directories(directory + "/" + name);
    else
      WriteFile(directory + "/" + name, content);
  }
}

class FileSafety : public ::testing::TestWithParam<SafetyCase> {};

// What Windows cannot mean as this table does: file names that hold control
// characters or are not UTF-8, and components ending in a dot, which it
// refuses (the WindowsNames table has them).
const std::map<std::string, const char*> kNotOnWindows = {
    {"RefusedNameShownSafely", "Windows file names cannot hold control characters"},
    {"PackedNamesShownSafely", "Windows file names cannot hold control characters or non-UTF-8"},
    {"RestoredNamesShownSafely", "a stored name that is not UTF-8 cannot be created on Windows"},
    {"ParentFirstRestoresBelow", "a component ending in a dot is an unsafe name on Windows"},
    {"ParentAloneRestoresBelow", "a component ending in a dot is an unsafe name on Windows"},
};

TEST_P(FileSafety, LosesNothingAndHidesNothing) {
  const SafetyCase& c = GetParam();
#ifdef _WIN32
  if (kNotOnWindows.count(c.label) > 0) GTEST_SKIP() << kNotOnWindows.at(c.label);
#endif
  ScratchDir dir;
  MakeTree(dir.path(), c.before);
  Outcome run = RunZelk(dir.path(), c.args);
  EXPECT_EQ(Masked(run.output), kBanner + c.output);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(ReadTree(dir.path()), c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, FileSafety, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.label); });

// A failure does not wait for a key on a pipe that stays open, and leaves
// the byte waiting in it to its owner.
TEST(FailureWait, EndsAtOnceWithAPipeForInput) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a set-up in the child between fork and exec (POSIX)";
#else
  ScratchDir dir;
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(write(input[1], "x", 1), 1);
  Outcome run = RunZelk(dir.path(), {"d", "missing.zk"}, 20, [&] { dup2(input[0], 0); });
  EXPECT_EQ(Masked(run.output), std::string(kBanner) + "\nCan't open input");
  EXPECT_EQ(run.status, 254);
  ASSERT_EQ(fcntl(input[0], F_SETFL, O_NONBLOCK), 0);
  char waiting = 0;
  EXPECT_EQ(read(input[0], &waiting, 1), 1);
  EXPECT_EQ(waiting, 'x');
  close(input[0]);
  close(input[1]);
#endif
}

// Standard output carries the messages: an archive that would go into the
// same pipe or file is refused before anything of it is written, and the
// run says so there. A device such as /dev/null keeps nothing to mix.
TEST(ArchiveOnStandardOutput, IsRefusedBeforeAnythingIsWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "/dev/stdout is POSIX's";
#else
  ScratchDir dir;
  WriteFile(dir / "a", "some bytes");
  Outcome piped = RunZelk(dir.path(), {"e", "/dev/stdout", "a"});
  EXPECT_EQ(Masked(piped.output), std::string(kBanner) + "\nCan't open output");
  EXPECT_EQ(piped.status, 254);

  for (const char* name : {"/dev/stdout", "out.zk"}) {
    SCOPED_TRACE(name);
    std::string file = dir / "out.zk";
    WriteFile(file, "");
    Outcome redirected = RunZelk(dir.path(), {"e", name, "a"}, 20, [&file] {
      int fd = open(file.c_str(), O_WRONLY | O_TRUNC);
      if (fd >= 0) dup2(fd, 1);
    });
    EXPECT_EQ(redirected.status, 254);
    EXPECT_EQ(Masked(ReadFile(file)), std::string(kBanner) + "\nCan't open output");
  }

  Outcome discarded = RunZelk(dir.path(), {"e", "/dev/null", "a"});
  EXPECT_EQ(discarded.status, 0) << discarded.output;
#endif
}

// A replaced archive or restored file keeps the permission bits of the file
// it replaces; a new one gets those the umask leaves.
TEST(Replacing, KeepsThePermissionBits) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  ScratchDir dir;
  WriteFile(dir / "a", "");
  WriteFile(dir / "arch", ArchiveHeader(kDefault, 0));
  ASSERT_EQ(chmod((dir / "arch").c_str(), 0640), 0);
  ASSERT_EQ(RunZelk(dir.path(), {"e", "arch", "a"}).status, 0);
  WriteFile(dir / "out/_a", "earlier");
  ASSERT_EQ(chmod((dir / "out/_a").c_str(), 0604), 0);
  ASSERT_EQ(RunZelk(dir / "out", {"d", "../arch"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "out/_a"), "");
  struct stat archive, restored;
  ASSERT_EQ(stat((dir / "arch").c_str(), &archive), 0);
  ASSERT_EQ(stat((dir / "out/_a").c_str(), &restored), 0);
  EXPECT_EQ(archive.st_mode & 07777, 0640u);
  EXPECT_EQ(restored.st_mode & 07777, 0604u);
#endif
}

}  // namespace
}  // namespace zelk::test
