/*
 * Prepares the place of a restored file by descending from the output directory one path component
 * at a time. Each step works relative to an open directory descriptor, so renaming a parent
 * meanwhile cannot redirect it. Create opens ".." like any other component, so IsUnsafeName has to
 * be asked first.
 */
#include "platform/restored_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zelk {
namespace {

template <typename Visit>
void ForEachComponent(const std::string& path, Visit visit) {
  size_t begin = 0;
  // The <= also visits the empty part after a final slash: "a/" gives "a", then "" as the last.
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
  // Whole components are compared, so "a/../b" is unsafe but "a..b" is not.
  ForEachComponent(path, [&](const std::string& part, bool) { unsafe |= part == ".."; });
  return unsafe;
}

bool RestoredFile::Create(const std::string& directory, const std::string& path,
                          const struct stat& archive) {
  int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool ok = true;
  std::string leaf;
  ForEachComponent(path, [&](const std::string& part, bool last) {
    // The visitor cannot stop the loop, so after a failure it skips the remaining parts.
    if (!ok || part.empty()) return;
    if (last) {
      leaf = part;
      return;
    }
    // EEXIST may also mean a file or a link; the openat below refuses both.
    if (mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) ok = false;
    int sub = ok ? openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    // One directory is open at a time; after a failure dir is -1 and nothing is left to close.
    close(dir);
    dir = sub;
    ok = sub >= 0;
  });
  if (!ok) return false;
  // The name must be free or a regular file; a name too long to create
  // fails here too, before anything is written.
  struct stat existing;
  bool exists = fstatat(dir, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (leaf.empty() || (!exists && errno != ENOENT) ||
      (exists && (!S_ISREG(existing.st_mode) ||
                  (existing.st_dev == archive.st_dev && existing.st_ino == archive.st_ino)))) {
    close(dir);
    return false;
  }
  return file_.Create(dir, leaf, exists ? &existing : nullptr);
}

}  // namespace zelk
