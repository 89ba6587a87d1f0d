// The sandbox on Windows: its files handled by name, through
// std::filesystem.
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "fuzz/sandbox.h"

namespace zelk::fuzz {
namespace {

namespace fs = std::filesystem;

// Gives the sandbox the same operations by path instead of by descriptor. Paths are kept as UTF-8
// strings and turned into filesystem paths with u8path at each use. The constructor picks a base
// folder and creates the root and the scratch directory in it; Restored and RootNames read the
// tree through SortedNames, and ClearScratch empties it through RemoveBelow. Broken reports
// failures as std::runtime_error, while the destructors use the error_code forms and stay silent.
[[noreturn]] void Broken(const std::string& what) {
  throw std::runtime_error("sandbox: " + what);
}

// The order of a directory_iterator is unspecified, so the names are sorted to give the same
// result on every run.
std::vector<std::string> SortedNames(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::u8path(directory)))
    names.push_back(e.path().filename().u8string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Contents(const fs::path& path) {
  // Has to come before the open, which would follow the link and return the target's bytes.
  if (fs::is_symlink(path)) return "-> " + fs::read_symlink(path).u8string();
  std::ifstream in(path, std::ios::binary);
  if (!in) Broken("cannot open " + path.u8string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CollectFiles(const fs::path& directory, const std::string& prefix,
                  std::map<std::string, std::string>& files) {
  for (const std::string& name : SortedNames(directory.u8string())) {
    fs::path path = directory / fs::u8path(name);
    // symlink_status looks at the link itself, so a link to a directory is recorded through
    // Contents as "-> " and its target instead of being walked.
    if (fs::is_directory(fs::symlink_status(path)))
      CollectFiles(path, prefix + name + "/", files);
    else
      files[prefix + name] = Contents(path);
  }
}

// Removes the children but keeps the directory, so the scratch directory is still there for the
// next run.
void RemoveBelow(const fs::path& directory) {
  for (const fs::directory_entry& e : fs::directory_iterator(directory)) {
    std::error_code failed;
    fs::remove_all(e.path(), failed);
    if (failed) Broken("cannot remove " + e.path().u8string());
  }
}

}  // namespace

// Nothing here walks by descriptor, so this throws; RemoveBelow does the work by path.
void RemoveContents(int) { Broken("descriptors are POSIX"); }

// The C runtime's descriptors: the lowest free one rises when a run leaks one.
int LowestFreeDescriptor() {
  int fd = _dup(0);
  // Descriptor 0 cannot be duplicated when it is closed, and then 0 is itself the lowest free one.
  if (fd < 0) return 0;
  _close(fd);
  return fd;
}

WorkingDirectory::WorkingDirectory(const std::string& directory) {
  saved_ = fs::current_path().u8string();
  fs::current_path(fs::u8path(directory));
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code failed;
  // The error_code form does not throw for a failed change, which in a destructor would end the
  // process.
  fs::current_path(fs::u8path(saved_), failed);
}

Sandbox::Sandbox() {
  const char* tmp = std::getenv("ZELK_SCRATCH");
  // An empty variable counts as unset: ZELK_SCRATCH comes first, then TMPDIR, then the system's
  // temporary folder.
  if (!tmp || !*tmp) tmp = std::getenv("TMPDIR");
  fs::path base = tmp && *tmp ? fs::u8path(tmp) : fs::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100 && root_.empty(); attempt++) {
    fs::path candidate = base / ("zelk-sandbox-" + std::to_string(random()));
    std::error_code failed;
    // create_directory returns true only if it made the directory, so a name already taken leaves
    // root_ empty and the loop draws another, up to 100 times.
    if (fs::create_directory(candidate, failed)) root_ = candidate.generic_u8string();
  }
  if (root_.empty()) Broken("cannot create a sandbox");
  // On the current drive the root drops its drive letter, so that names
  // packed from it stay names below a folder.
  std::string current = fs::current_path().generic_u8string();
  // With the current directory "C:/work", a root of "C:/Temp/zelk-sandbox-7" becomes
  // "/Temp/zelk-sandbox-7"; on another drive it keeps its letter. The shortened root is resolved
  // against the current drive, so it holds only while that drive stays current.
  if (root_.size() > 2 && root_[1] == ':' && current.compare(0, 2, root_, 0, 2) == 0)
    root_ = root_.substr(2);
  fs::create_directory(fs::u8path(scratch()));
}

Sandbox::~Sandbox() {
  std::error_code failed;
  fs::remove_all(fs::u8path(root_), failed);
}

void Sandbox::Write(const std::string& name, const Bytes& bytes) const {
  std::ofstream out(fs::u8path(root_ + "/" + name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this test covers opening as well.
  if (!out) Broken("cannot write " + name);
}

std::string Sandbox::Read(const std::string& name) const {
  return Contents(fs::u8path(root_ + "/" + name));
}

std::map<std::string, std::string> Sandbox::Restored() const {
  std::map<std::string, std::string> files;
  CollectFiles(fs::u8path(scratch()), "", files);
  return files;
}

std::vector<std::string> Sandbox::RootNames() const { return SortedNames(root_); }

void Sandbox::ClearScratch() const { RemoveBelow(fs::u8path(scratch())); }

const Sandbox& ProcessSandbox() {
  static const Sandbox sandbox;
  return sandbox;
}

}  // namespace zelk::fuzz
