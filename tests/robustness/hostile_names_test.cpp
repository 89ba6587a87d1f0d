// Hand-made archives whose stored names try to leave the output directory,
// overflow path limits, drive the terminal or reach through links. Each
// archive holds the hostile entry and then an ordinary one, which must still
// be restored. The output directory is the scratch directory of a sandbox
// whose root is the sentinel: nothing may ever appear there but the archive
// and the scratch directory. Every archive is also tested and listed, which
// must change nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <zelk.h>

#include "fuzz/sandbox.h"

namespace zelk {
namespace {

using fuzz::Bytes;
using fuzz::Sandbox;
using Files = std::map<std::string, std::string>;

const char kBanana[] = "banana";
const Bytes kEmptyStream = {0, 0, 0, 0};

struct Entry {
  std::string name;
  Bytes stream;
};

Bytes Archive(const std::vector<Entry>& entries) {
  Bytes a = {'!', 'z', 'e', 'l', 'k', 0, 4, 0, 0, static_cast<uint8_t>(entries.size())};
  for (const Entry& e : entries) {
    a.push_back(0);
    a.insert(a.end(), e.name.begin(), e.name.end());
    a.push_back(0);
    a.insert(a.end(), e.stream.begin(), e.stream.end());
  }
  return a;
}

std::string LongPath() {
  std::string path;
  for (int i = 0; i < 21; i++) path += std::string(200, 'd') + "/";
  return path + "f";
}

struct Outcome {
  int status = 0;           // returned, or the failure's status
  std::string console;      // everything printed, the failure's message last
  Files restored;
  std::vector<std::string> rootNames;
};

class HostileNamesTest : public ::testing::Test {
 protected:
  std::string Scratch(const std::string& name) const { return sandbox_.scratch() + "/" + name; }

  Outcome Unpack(const Bytes& archive) {
    sandbox_.Write("archive.zk", archive);
    Sandbox::Unpacked unpacked = sandbox_.Unpack();
    Outcome out;
    out.status = unpacked.status;
    out.console = unpacked.console + unpacked.failure;
    out.restored = sandbox_.Restored();
    out.rootNames = sandbox_.RootNames();
    // Testing and listing agree and leave everything as unpacking left it.
    Sandbox::Unpacked tested = sandbox_.Test();
    Sandbox::Unpacked listed = sandbox_.List();
    EXPECT_EQ(fuzz::Disagreement(unpacked, tested, listed), "");
    EXPECT_EQ(sandbox_.Restored(), out.restored) << "testing or listing changed the directory";
    EXPECT_EQ(sandbox_.RootNames(), out.rootNames) << "testing or listing changed the root";
    return out;
  }

  // The coded stream of "banana", taken from behind the name in its golden
  // archive.
  void SetUp() override {
    const char* golden = std::getenv("ZELK_GOLDEN");
    ASSERT_NE(golden, nullptr) << "ZELK_GOLDEN names the folder of golden archives";
    const std::string path = std::string(golden) + "/banana.zk";
    std::ifstream in(path, std::ios::binary);
    Bytes archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t kStreamStart = 10 + 1 + sizeof kBanana;
    ASSERT_GT(archive.size(), kStreamStart) << "cannot read " << path;
    banana_.assign(archive.begin() + kStreamStart, archive.end());
  }

  Sandbox sandbox_;
  // A file written relative to the working directory lands in the root.
  fuzz::WorkingDirectory inRoot_{sandbox_.root()};
  Bytes banana_;
};

struct NameCase {
  const char* what;
  std::string name;
  std::string message;  // printed for the hostile entry
  Files restored;       // besides "_after"
};

TEST_F(HostileNamesTest, EveryNameStaysBelowTheOutputDirectory) {
  const std::string root = sandbox_.root();
  const NameCase cases[] = {
      // The restored name's first component is "_..", which stays below.
      {"parent", "..", "\n>_..: H\t", {{"_..", kBanana}}},
      {"parent first", "../x", "\n>_../x: H\t", {{"_../x", kBanana}}},
      {"climbing back out", "a/../../x", "\nUnsafe name a/../../x", {}},
      {"parent later", "x/../y", "\nUnsafe name x/../y", {}},
      {"parent last", "x/..", "\nUnsafe name x/..", {}},
      {"unsafe and unprintable", "\x1b/../x", "\nUnsafe name ?/../x", {}},
      {"component over 255 bytes", std::string(300, 'n'),
       "\nCan't create _" + std::string(300, 'n'), {}},
      {"path over PATH_MAX", LongPath(), "\n>_" + LongPath() + ": H\t",
       {{"_" + LongPath(), kBanana}}},
      {"control bytes", "c\x01\x1b[7m\x7f", "\n>_c??[7m?: H\t", {{"_c\x01\x1b[7m\x7f", kBanana}}},
      {"absolute", root + "/escaped", "\n>_" + root + "/escaped: H\t",
       {{"_" + root + "/escaped", kBanana}}},
      {"directory without a file name", "a/", "\nCan't create _a/", {}},
      {"empty", "", "\n>_: H\t", {{"_", kBanana}}},
  };
  // Windows refuses more (a component ending in a dot is an unsafe name,
  // control bytes and paths past MAX_PATH cannot be created): the table of
  // WindowsNames has its rules.
  const std::set<std::string> notOnWindows = {"parent", "parent first", "path over PATH_MAX",
                                              "control bytes"};
  for (const NameCase& c : cases) {
#ifdef _WIN32
    if (notOnWindows.count(c.what) > 0) continue;
#else
    (void)notOnWindows;
#endif
    Outcome out = Unpack(Archive({{c.name, banana_}, {"after", banana_}}));
    Files expected = c.restored;
    expected["_after"] = kBanana;
    bool refused = c.message.rfind("\n>", 0) != 0;
    EXPECT_EQ(out.status, refused ? kStatusFatal : 0) << c.what;
    EXPECT_NE(out.console.find(c.message), std::string::npos) << c.what << ": " << out.console;
    EXPECT_NE(out.console.find("\n>_after: H\t"), std::string::npos) << c.what << ": " << out.console;
    EXPECT_EQ(out.restored, expected) << c.what;
    EXPECT_EQ(out.rootNames, (std::vector<std::string>{"archive.zk", "scratch"})) << c.what;
    sandbox_.ClearScratch();
  }
}

// Links left in the output directory by someone else are not followed, and
// the archive being read is never written over.
TEST_F(HostileNamesTest, LinksInTheOutputDirectoryAreNotFollowed) {
  const std::string outside = sandbox_.root() + "/outside";
  struct LinkCase {
    const char* what;
    std::string storedName;
    std::string message;
    Files before;  // planted before unpacking, then expected unchanged
  };
  const LinkCase cases[] = {
      {"file link", "x", "\nCan't create _x", {{"_x", "-> " + outside}}},
      {"directory link", "d/f", "\nCan't create _d/f", {{"_d", "-> " + sandbox_.root()}}},
  };
  for (const LinkCase& c : cases) {
    for (const auto& [name, link] : c.before) {
      std::error_code failed;
      if (std::filesystem::is_directory(link.substr(3)))
        std::filesystem::create_directory_symlink(link.substr(3), Scratch(name), failed);
      else
        std::filesystem::create_symlink(link.substr(3), Scratch(name), failed);
      if (failed) GTEST_SKIP() << "symbolic links cannot be made here: " << failed.message();
    }
    Outcome out = Unpack(Archive({{c.storedName, banana_}, {"after", banana_}}));
    Files expected = c.before;
    expected["_after"] = kBanana;
    EXPECT_EQ(out.status, kStatusFatal) << c.what;
    EXPECT_NE(out.console.find(c.message), std::string::npos) << c.what << ": " << out.console;
    EXPECT_EQ(out.restored, expected) << c.what;
    EXPECT_EQ(out.rootNames, (std::vector<std::string>{"archive.zk", "scratch"})) << c.what;
    sandbox_.ClearScratch();
  }

  Bytes archive = Archive({{"self", kEmptyStream}, {"after", banana_}});
  sandbox_.Write("archive.zk", archive);
  std::filesystem::create_hard_link(sandbox_.archive(), Scratch("_self"));
  Outcome out = Unpack(archive);
  EXPECT_EQ(out.status, kStatusFatal);
  EXPECT_NE(out.console.find("\nCan't create _self"), std::string::npos) << out.console;
  EXPECT_EQ(out.restored, (Files{{"_after", kBanana}, {"_self", std::string(archive.begin(), archive.end())}}));
}

// An archive that ends inside a name is damaged; the entries before it stay.
TEST_F(HostileNamesTest, NameCutOffByTheEndOfTheArchiveIsDamage) {
  Bytes archive = Archive({{"before", banana_}, {"cut", {}}});
  archive.resize(archive.size() - 1);  // the name's zero byte
  Outcome out = Unpack(archive);
  EXPECT_EQ(out.status, kStatusFatal);
  EXPECT_EQ(out.console.substr(out.console.size() - 16), "\nDamaged archive") << out.console;
  EXPECT_EQ(out.restored, (Files{{"_before", kBanana}}));
  EXPECT_EQ(out.rootNames, (std::vector<std::string>{"archive.zk", "scratch"}));
}

}  // namespace
}  // namespace zelk
