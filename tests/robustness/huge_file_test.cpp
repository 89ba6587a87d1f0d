// A file over 4 GiB packs and restores: block counts are 32-bit, file
// lengths are not. The input is a sparse file (zeros but for a few marks,
// one of them across the 4 GiB line), so it needs no disk of its own; the
// restored file does, and is compared with the input chunk by chunk.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zelk.h>

#include "fuzz/sandbox.h"

namespace zelk {
namespace {

constexpr int64_t kFourGiB = int64_t{1} << 32;
// Not a whole number of blocks, so the last block is short.
constexpr int64_t kFileLength = kFourGiB + 5 * (int64_t{1} << 20) + 12345;

struct Mark {
  int64_t offset;
  const char* text;
};

const Mark kMarks[] = {
    {0, "start of the file"},
    {int64_t{1} << 31, "2 GiB"},
    {kFourGiB - 7, "across the 4 GiB line"},
    {kFileLength - 9, "last byte"},
};

void MakeSparseInput(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kFileLength), 0);
  for (const Mark& m : kMarks) {
    size_t length = std::min<size_t>(std::strlen(m.text), static_cast<size_t>(kFileLength - m.offset));
    ASSERT_EQ(pwrite(fd, m.text, length, m.offset), static_cast<ssize_t>(length));
  }
  close(fd);
}

// Reads both files to their ends in step; false at the first difference.
bool SameBytes(const std::string& a, const std::string& b) {
  int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  std::vector<char> x(1 << 20), y(1 << 20);
  while (same) {
    ssize_t got = read(fa, x.data(), x.size());
    same = got >= 0 && read(fb, y.data(), static_cast<size_t>(got)) == got &&
           std::memcmp(x.data(), y.data(), static_cast<size_t>(got)) == 0;
    if (got == 0) break;
  }
  same = same && read(fb, y.data(), 1) == 0;
  close(fa);
  close(fb);
  return same;
}

TEST(HugeFile, OverFourGiBPacksAndRestores) {
  fuzz::Sandbox sandbox;
  struct statvfs disk;
  ASSERT_EQ(statvfs(sandbox.root().c_str(), &disk), 0);
  ASSERT_GE(static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize),
            kFileLength + (int64_t{1} << 30))
      << "the restored file needs its length in free disk below " << sandbox.root()
      << " (TMPDIR chooses the place)";
  std::string input = sandbox.root() + "/huge";
  MakeSparseInput(input);

  PackArchive(sandbox.archive(), {input});
  UnpackOptions options;
  options.directory = sandbox.scratch();
  EXPECT_EQ(UnpackArchive(sandbox.archive(), options), 0);
  std::string restored = sandbox.scratch() + "/_" + input;
  EXPECT_TRUE(SameBytes(input, restored));
}

}  // namespace
}  // namespace zelk
