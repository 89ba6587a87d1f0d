// The sandbox on POSIX: its files handled by directory descriptor.
#include "fuzz/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <zelk.h>

namespace zelk::fuzz {
namespace {

// Creates a temporary directory tree and writes, lists, reads back and removes what is in it. The
// walks start from an open directory descriptor and reach each entry by its bare name through the
// "at" calls, so no step needs a long path, and none follows a symbolic link. CollectFiles and
// RemoveContents recurse with ForEachEntry, IsDirectory and OpenDirectory; the Sandbox methods
// open the root or the scratch directory, hand over the descriptor and close it afterwards. Broken
// turns a failed step into a std::runtime_error, which the destructor swallows.
[[noreturn]] void Broken(const std::string& what) {
  throw std::runtime_error("sandbox: " + what);
}

// Calls visit(name) for every entry of the open directory but "." and "..".
template <typename Visit>
void ForEachEntry(int directory, Visit visit) {
  // closedir also closes the descriptor the listing was made from, so a duplicate is given away
  // and the caller's stays open. Both share one read position, so the callers here list each
  // descriptor once and open a new one for the next walk.
  DIR* listing = fdopendir(dup(directory));
  if (!listing) Broken("cannot list a directory");
  std::vector<std::string> names;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  // The names are complete and the listing closed before the first visit, so visit may remove
  // entries. Sorting makes the order independent of the file system.
  for (const std::string& name : names) visit(name);
}

// A link to a directory counts as no directory, so RemoveContents unlinks the link itself and
// never descends into its target.
bool IsDirectory(int directory, const std::string& name) {
  struct stat st;
  return fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

int OpenDirectory(int directory, const std::string& name) {
  int sub = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) Broken("cannot open directory " + name);
  return sub;
}

std::string Contents(int directory, const std::string& name) {
  struct stat st;
  if (fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) Broken("cannot stat " + name);
  if (S_ISLNK(st.st_mode)) {
    // readlinkat adds no terminating zero, so the string is cut to the length it returns: a target
    // "a/b" gives a buffer of 4 bytes, then a string of 3.
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t got = readlinkat(directory, name.c_str(), target.data(), target.size());
    target.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return "-> " + target;
  }
  int fd = openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Broken("cannot open " + name);
  std::string bytes;
  char chunk[1 << 16];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<size_t>(got));
  close(fd);
  return bytes;
}

// Recursion extends the prefix, so a file c in a/b gets the key "a/b/c". Directories get no entry
// of their own, and one descriptor stays open per level.
void CollectFiles(int directory, const std::string& prefix,
                  std::map<std::string, std::string>& files) {
  ForEachEntry(directory, [&](const std::string& name) {
    if (IsDirectory(directory, name)) {
      int sub = OpenDirectory(directory, name);
      CollectFiles(sub, prefix + name + "/", files);
      close(sub);
    } else {
      files[prefix + name] = Contents(directory, name);
    }
  });
}

}  // namespace

// Works depth first, because unlinkat with AT_REMOVEDIR only removes an empty directory.
void RemoveContents(int directory) {
  ForEachEntry(directory, [&](const std::string& name) {
    bool isDirectory = IsDirectory(directory, name);
    if (isDirectory) {
      int sub = OpenDirectory(directory, name);
      RemoveContents(sub);
      close(sub);
    }
    if (unlinkat(directory, name.c_str(), isDirectory ? AT_REMOVEDIR : 0) != 0)
      Broken("cannot remove " + name);
  });
}

int LowestFreeDescriptor() {
  // dup returns the lowest free number. It fails when descriptor 0 is closed; open then takes 0,
  // which is the lowest. Closing the probe leaves the table as it was.
  int fd = dup(0);
  if (fd < 0) fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}

WorkingDirectory::WorkingDirectory(const std::string& directory) {
  // Given a null buffer, getcwd allocates one of the needed size, which has to be freed here.
  char* current = getcwd(nullptr, 0);
  if (!current) Broken("cannot read the working directory");
  saved_ = current;
  std::free(current);
  if (chdir(directory.c_str()) != 0) Broken("cannot enter " + directory);
}

WorkingDirectory::~WorkingDirectory() {
  if (chdir(saved_.c_str()) != 0) std::perror(saved_.c_str());
}

Sandbox::Sandbox() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelk-sandbox-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) Broken("cannot create " + pattern);
  root_ = pattern;
  if (mkdir(scratch().c_str(), 0777) != 0) Broken("cannot create the scratch directory");
}

Sandbox::~Sandbox() {
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  try {
    // An exception leaving a destructor would end the process. If something could not be removed,
    // the rmdir below fails and the directory stays.
    RemoveContents(fd);
  } catch (const std::runtime_error&) {
  }
  close(fd);
  rmdir(root_.c_str());
}

void Sandbox::Write(const std::string& name, const Bytes& bytes) const {
  std::string path = root_ + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Broken("cannot create " + path);
  // An empty vector may have a null data pointer, so nothing is written for it. A short write
  // counts as failure, reported only after the descriptor is closed.
  bool ok = bytes.empty() || write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!ok) Broken("cannot write " + path);
}

std::string Sandbox::Read(const std::string& name) const {
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Broken("the sandbox is gone");
  std::string bytes = Contents(fd, name);
  close(fd);
  return bytes;
}

std::map<std::string, std::string> Sandbox::Restored() const {
  std::map<std::string, std::string> files;
  int fd = open(scratch().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Broken("the scratch directory is gone");
  CollectFiles(fd, "", files);
  close(fd);
  return files;
}

std::vector<std::string> Sandbox::RootNames() const {
  std::vector<std::string> names;
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Broken("the sandbox is gone");
  ForEachEntry(fd, [&](const std::string& name) { names.push_back(name); });
  close(fd);
  return names;
}

void Sandbox::ClearScratch() const {
  int fd = open(scratch().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Broken("the scratch directory is gone");
  RemoveContents(fd);
  close(fd);
}

const Sandbox& ProcessSandbox() {
  // Created on the first call and removed at normal exit; std::abort runs no destructors, so after
  // a Fault the directory remains.
  static const Sandbox sandbox;
  return sandbox;
}

}  // namespace zelk::fuzz
