#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/temporary_name.h"

namespace zelk {

bool OpenDirectory(const std::string& name, Directory& directory) {
  directory.descriptor = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return directory.descriptor >= 0;
}

ReplacingFile::~ReplacingFile() {
  Discard();
  if (directory_.descriptor >= 0) close(directory_.descriptor);
}

bool ReplacingFile::Create(Directory directory, const std::string& leaf, const FileInfo* replaced) {
  directory_ = directory;
  leaf_ = leaf;
  replacing_ = replaced != nullptr;
  if (replaced) mode_ = replaced->mode & 0777;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kNameAttempts; attempt++) {
    temporary_ = TemporaryName(leaf, static_cast<uint32_t>(getpid()), attempt);
    fd = openat(directory_.descriptor, temporary_.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    temporary_.clear();
    return false;
  }
  file_.reset(fdopen(fd, "wb"));
  if (!file_) {
    close(fd);
    Discard();
    return false;
  }
  std::setvbuf(file_.get(), nullptr, _IOFBF, kStreamBuffer);
  return true;
}

// A replaced file's contents are on the disk before the rename, so that a
// crash right after it cannot leave the name with neither the old contents
// nor the new; a new name has nothing to lose and spares the wait.
bool ReplacingFile::Commit() {
  std::FILE* f = file_.get();
  int fd = fileno(f);
  bool ok = std::fflush(f) == 0 && !std::ferror(f) &&
            (!replacing_ || (fchmod(fd, static_cast<mode_t>(mode_)) == 0 && fsync(fd) == 0));
  ok = CloseWritten(file_) && ok;
  ok = ok && renameat(directory_.descriptor, temporary_.c_str(), directory_.descriptor, leaf_.c_str()) == 0;
  if (ok)
    temporary_.clear();
  else
    Discard();
  return ok;
}

void ReplacingFile::Discard() {
  file_.reset();
  if (!temporary_.empty()) unlinkat(directory_.descriptor, temporary_.c_str(), 0);
  temporary_.clear();
}

}  // namespace zelk
