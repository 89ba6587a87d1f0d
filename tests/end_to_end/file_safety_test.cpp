// Runs that must lose nothing and hide nothing: a restored name is judged
// as it is written, and names reach the terminal only as safe text. Each
// case is a directory before the run, the command, what it prints and
// returns, and the whole directory after it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

constexpr uint32_t kDefault = 4 << 20;
const std::string kEmptyStream(4, '\0');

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

const SafetyCase kCases[] = {
    // Packing shows names the safe way too, stored names stay as given.
    {"PackedNamesShownSafely",
     {{kEscape, ""}, {kUtf8C1, ""}, {kRawC1, ""}, {kMalformed, ""}, {kDelete, ""}, {kValid, ""}},
     {"e", "a.zk", kEscape, kUtf8C1, kRawC1, kMalformed, kDelete, kValid},
     BlockLine(kDefault) + Packed("e?[1m") + Packed("c??") + Packed("r?") + Packed("m???????") +
         Packed("d?") + Packed(kValid) + kTotalTime,
     0,
     {{kEscape, ""}, {kUtf8C1, ""}, {kRawC1, ""}, {kMalformed, ""}, {kDelete, ""}, {kValid, ""},
      {"a.zk", ArchiveHeader(kDefault, 6) + Stored(kEscape) + Stored(kUtf8C1) + Stored(kRawC1) +
                   Stored(kMalformed) + Stored(kDelete) + Stored(kValid)}}},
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

TEST_P(FileSafety, LosesNothingAndHidesNothing) {
  const SafetyCase& c = GetParam();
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
}

}  // namespace
}  // namespace zelk::test
