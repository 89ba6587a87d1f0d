// Runs that stop before their end: a full disk. Afterwards no partial
// archive, no partial restored file and no temporary file exists, what had
// the name before is byte for byte as it was, files restored before stay, and
// the status is the failure's.
#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

constexpr uint32_t kDefault = 4 << 20;

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// The directory holds exactly these files (no directories), compared without
// printing contents that run to megabytes.
void ExpectFiles(const std::string& directory, const Tree& expected, const std::string& what) {
  Tree actual = ReadTree(directory);
  std::vector<std::string> actualNames, expectedNames;
  for (const auto& [name, content] : actual) actualNames.push_back(name);
  for (const auto& [name, content] : expected) expectedNames.push_back(name);
  EXPECT_EQ(actualNames, expectedNames) << what;
  for (const auto& [name, content] : expected)
    EXPECT_TRUE(actual.count(name) && actual[name] == content) << what << ": " << name << " differs";
}

// A tmpfs of a few hundred KiB, mounted in a mount namespace of the test
// process's own, so that nobody else sees it and it goes with the process.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ = unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", path.c_str(), "tmpfs", 0, "size=512k") == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Packing onto a full disk and unpacking onto one fail alike: the message,
// the status, and what was on the disk before, unchanged.
TEST(FullDisk, LeavesNoPartialFileAndKeepsWhatWasThere) {
  ScratchDir dir;
  SmallDisk disk(dir / "disk");
  if (!disk.mounted())
    GTEST_SKIP() << "mounting a small tmpfs needs root (CAP_SYS_ADMIN) and a private mount namespace";
  const std::string big = RandomBytes(2 << 20, 3);
  WriteFile(dir / "big", big);
  WriteFile(dir / "small", "a small file");

  const Tree previousArchive{{"arch.zk", ArchiveHeader(kDefault, 0)}};
  for (const auto& [name, content] : previousArchive) WriteFile(dir / "disk/" + name, content);
  Outcome pack = RunZelk(dir.path(), {"e", "-b64k", "disk/arch.zk", "small", "big"});
  EXPECT_EQ(pack.output.substr(pack.output.rfind('\n')), "\nCan't write output");
  EXPECT_EQ(pack.status, 254);
  ExpectFiles(dir / "disk", previousArchive, "packing");
  std::filesystem::remove(dir / "disk/arch.zk");

  ASSERT_EQ(RunZelk(dir.path(), {"e", "-b64k", "arch.zk", "small", "big"}).status, 0);
  WriteFile(dir / "disk/_big", "an earlier _big");
  Outcome unpack = RunZelk(dir / "disk", {"d", "../arch.zk"});
  EXPECT_EQ(unpack.output.substr(unpack.output.rfind('\n')), "\nCan't write output");
  EXPECT_EQ(unpack.status, 254);
  ExpectFiles(dir / "disk", {{"_small", "a small file"}, {"_big", "an earlier _big"}}, "unpacking");
}

}  // namespace
}  // namespace zelk::test
