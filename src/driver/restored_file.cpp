/*
 * Walks the stored path one component at a time, holding a descriptor of the directory reached so
 * far, so that each step starts from a directory already opened. The last directory stays open in
 * parent_ and the final name in leaf_, which Remove needs to delete the file after Create has
 * succeeded.
 */
#include "driver/restored_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zelk {
namespace {

// Visits "a//b" as "a", "" and "b", the last with true. A trailing slash or an empty path makes
// the last component empty.
template <typename Visit>
void ForEachComponent(const std::string& path, Visit visit) {
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    visit(path.substr(begin, end - begin), end == path.size());
    begin = end + 1;
  }
}

}  // namespace

bool IsUnsafeName(const std::string& path) {
  bool unsafe = false;
  ForEachComponent(path, [&](const std::string& part, bool) { unsafe |= part == ".."; });
  return unsafe;
}

RestoredFile::~RestoredFile() {
  file_.reset();
  if (parent_ >= 0) close(parent_);
}

bool RestoredFile::Create(const std::string& directory, const std::string& path,
                          const struct stat& archive) {
  int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool ok = true;
  ForEachComponent(path, [&](const std::string& part, bool last) {
    if (!ok || part.empty()) return;
    if (last) {
      leaf_ = part;
      return;
    }
    if (mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) ok = false;
    int sub = ok ? openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    // Closed on failure too, which leaves dir at -1, so the early return after the walk has
    // nothing to release.
    close(dir);
    dir = sub;
    ok = sub >= 0;
  });
  if (!ok) return false;
  parent_ = dir;
  if (leaf_.empty()) return false;
  struct stat existing;
  // Device and inode also catch a hard link to the archive under another name. This must come
  // before the open, whose O_TRUNC would empty it.
  if (fstatat(parent_, leaf_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      existing.st_dev == archive.st_dev && existing.st_ino == archive.st_ino)
    return false;
  // Without blocking, so that a FIFO in the way fails instead of waiting for
  // a reader; only a regular file is written to.
  int fd = openat(parent_, leaf_.c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (fstat(fd, &existing) != 0 || !S_ISREG(existing.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return false;
  }
  file_.reset(fdopen(fd, "wb"));
  if (!file_) {
    close(fd);
    return false;
  }
  std::setvbuf(file_.get(), nullptr, _IOFBF, kStreamBuffer);
  return true;
}

bool RestoredFile::Close() { return CloseWritten(file_); }

void RestoredFile::Remove() {
  file_.reset();
  unlinkat(parent_, leaf_.c_str(), 0);
}

}  // namespace zelk
