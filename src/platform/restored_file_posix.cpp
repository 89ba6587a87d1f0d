#include "platform/restored_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zelk {
namespace {

// The path's components between slashes, empty ones left out; the last is
// the leaf, empty when the path ends in a slash.
std::vector<std::string> Components(const std::string& path, std::string& leaf) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (size_t end; (end = path.find('/', begin)) != std::string::npos; begin = end + 1)
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
  leaf = path.substr(begin);
  return parts;
}

// The directories made on the way to a file, removed again (in reverse
// order, each only while empty) unless the file is created.
class MadeDirectories {
 public:
  explicit MadeDirectories(int root) : root_(root) {}
  ~MadeDirectories() {
    for (size_t i = made_.size(); i-- > 0;) unlinkat(root_, made_[i].c_str(), AT_REMOVEDIR);
    close(root_);
  }
  void Add(const std::string& relative) { made_.push_back(relative); }
  void Keep() { made_.clear(); }

 private:
  int root_;
  std::vector<std::string> made_;
};

}  // namespace

bool RestoredFile::Create(const std::string& directory, const std::string& path,
                          const FileInfo& archive) {
  std::string leaf;
  std::vector<std::string> parts = Components(path, leaf);
  if (leaf.empty()) return false;
  int root = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return false;
  MadeDirectories made(root);
  int dir = dup(root);
  std::string relative;
  for (const std::string& part : parts) {
    if (dir < 0) return false;
    relative += (relative.empty() ? "" : "/") + part;
    bool created = mkdirat(dir, part.c_str(), 0777) == 0;
    if (created) made.Add(relative);
    int sub = created || errno == EEXIST
                  ? openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                  : -1;
    close(dir);
    dir = sub;
  }
  if (dir < 0) return false;
  // The name must be free or a regular file; a name too long to create
  // fails here too, before anything is written.
  struct stat existing;
  bool exists = fstatat(dir, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  FileInfo replaced;
  if (exists) {
    replaced.kind = S_ISREG(existing.st_mode) ? FileKind::kRegular : FileKind::kOther;
    replaced.device = static_cast<uint64_t>(existing.st_dev);
    replaced.index = static_cast<uint64_t>(existing.st_ino);
    replaced.mode = static_cast<uint32_t>(existing.st_mode & 07777);
  }
  if ((!exists && errno != ENOENT) ||
      (exists && (replaced.kind != FileKind::kRegular || SameFile(replaced, archive)))) {
    close(dir);
    return false;
  }
  Directory target;
  target.descriptor = dir;
  if (!file_.Create(target, leaf, exists ? &replaced : nullptr)) return false;
  made.Keep();
  return true;
}

}  // namespace zelk
