/*
 * Answers the file system questions with POSIX calls. The inspecting functions clear the caller's
 * FileInfo, run a stat call and let Describe translate its result, so a failed call leaves the
 * kind at kMissing. The opening functions hand ownership of the stream to the caller, while
 * ReadHead closes its own descriptor.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/file_handle.h"

namespace zelk {
namespace {

void Describe(const struct stat& st, FileInfo& info) {
  info.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
              : S_ISDIR(st.st_mode) ? FileKind::kDirectory
              : S_ISLNK(st.st_mode) ? FileKind::kLink
              : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? FileKind::kPipe
                                                              : FileKind::kOther;
  info.size = static_cast<uint64_t>(st.st_size);
  info.device = static_cast<uint64_t>(st.st_dev);
  info.index = static_cast<uint64_t>(st.st_ino);
  info.links = static_cast<uint32_t>(st.st_nlink);
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
  // 0100644 becomes 0644.
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
}

}  // namespace

bool Inspect(const std::string& name, bool followLinks, FileInfo& info) {
  info = FileInfo();
  struct stat st;
  // ENOTDIR counts as missing too: for "a/b" where "a" is a regular file, the result is true with
  // kMissing.
  if ((followLinks ? stat(name.c_str(), &st) : lstat(name.c_str(), &st)) != 0)
    return errno == ENOENT || errno == ENOTDIR;
  Describe(st, info);
  return true;
}

bool InspectOpen(std::FILE* file, FileInfo& info) {
  info = FileInfo();
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return false;
  Describe(st, info);
  return true;
}

bool SameResolvedName(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  // With an error_code, weakly_canonical reports file system errors here instead of throwing them.
  std::error_code failed;
  fs::path first = fs::weakly_canonical(a, failed);
  if (failed) return false;
  fs::path second = fs::weakly_canonical(b, failed);
  return !failed && first == second;
}

bool InspectStandardOutput(FileInfo& info) {
  info = FileInfo();
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return false;
  Describe(st, info);
  return true;
}

std::FILE* OpenFile(const std::string& name, const char* mode) {
  std::FILE* file = std::fopen(name.c_str(), mode);
  // The buffer has to be set before the first read or write on the stream.
  if (file) std::setvbuf(file, nullptr, _IOFBF, kStreamBuffer);
  return file;
}

std::FILE* OpenRegularInput(const std::string& name, uint64_t& size) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once. The type is then checked
  // on the descriptor, so it describes the very file that was opened, and F_SETFL with 0 restores
  // blocking reads.
  int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  std::FILE* file = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
    file = fdopen(fd, "rb");
  // Without a stream the descriptor still belongs to this function, which must close it.
  if (!file) {
    close(fd);
    return nullptr;
  }
  size = static_cast<uint64_t>(st.st_size);
  return file;
}

long ReadHead(const std::string& name, void* data, size_t size) {
  int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // pread needs a seekable file, so a FIFO that did open fails here and counts as 0 bytes, not as
  // -1.
  ssize_t got = pread(fd, data, size, 0);
  close(fd);
  return got < 0 ? 0 : static_cast<long>(got);
}

void SplitName(const std::string& name, std::string& directory, std::string& leaf) {
  size_t slash = name.rfind('/');
  leaf = name.substr(slash + 1);  // the whole name when there is no slash
  directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
}

}  // namespace zelk
