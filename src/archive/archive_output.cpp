#include "archive/archive_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <zelk.h>

#include "archive/archive_format.h"
#include "archive/printable_name.h"
#include "platform/failures.h"

namespace zelk {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An input that is the archive would be replaced while it is read, or, when
// it is written directly, emptied before it is read.
void RefuseArchiveAmongInputs(const struct stat& archiveStat, const std::vector<std::string>& files) {
  for (const std::string& name : files) {
    struct stat inputStat;
    if (stat(name.c_str(), &inputStat) == 0 && SameFile(archiveStat, inputStat))
      ThrowArchiveIsInput();
  }
}

// A name not taken yet has no identity to compare: an input that names the
// same path is the archive all the same.
void RefuseNewArchiveAmongInputs(const std::string& archive, const std::vector<std::string>& files) {
  namespace fs = std::filesystem;
  std::error_code failed;
  fs::path archivePath = fs::weakly_canonical(archive, failed);
  if (failed) return;
  for (const std::string& name : files) {
    fs::path inputPath = fs::weakly_canonical(name, failed);
    if (!failed && inputPath == archivePath)
      ThrowArchiveIsInput();
  }
}

// Packing replaces an archive or an empty file; anything else is most likely
// a file named in the archive's place by mistake, which would be lost.
void RefuseNonArchive(const std::string& name, const struct stat& target) {
  if (!S_ISREG(target.st_mode) || target.st_size == 0) return;
  int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) ThrowCantOpenOutput();
  char head[kSignatureLength];
  ssize_t got = pread(fd, head, sizeof head, 0);
  close(fd);
  if (got != kSignatureLength || std::memcmp(head, kSignature, kSignatureLength) != 0)
    ThrowNotAnArchive(PrintableName(name));
}

}  // namespace

ArchiveOutput::ArchiveOutput(const std::string& name, const std::vector<std::string>& inputs) {
  struct stat target;
  if (stat(name.c_str(), &target) == 0) {
    RefuseArchiveAmongInputs(target, inputs);
    RefuseNonArchive(name, target);
  } else {
    RefuseNewArchiveAmongInputs(name, inputs);
  }
  bool exists = lstat(name.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) ThrowCantOpenOutput();
  if (!exists || S_ISREG(target.st_mode)) {
    size_t slash = name.rfind('/');
    std::string leaf = name.substr(slash + 1);  // the whole name when there is no slash
    if (leaf.empty()) ThrowCantOpenOutput();
    int directory = open(slash == std::string::npos ? "." : name.substr(0, slash + 1).c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) ThrowCantOpenOutput();
    if (!replacing_.Create(directory, leaf, exists ? &target : nullptr)) ThrowCantOpenOutput();
    return;
  }
  direct_.reset(std::fopen(name.c_str(), "wb"));
  if (!direct_) ThrowCantOpenOutput();
  std::setvbuf(direct_.get(), nullptr, _IOFBF, kStreamBuffer);
  if (fstat(fileno(direct_.get()), &target) != 0) ThrowCantOpenOutput();
  RefuseArchiveAmongInputs(target, inputs);
}

void ArchiveOutput::Commit() {
  bool written = direct_ ? CloseWritten(direct_) : replacing_.Commit();
  if (!written) ThrowCantWrite();
}

}  // namespace zelk
