#include "platform/restored_file.h"

#include <windows.h>

#include <vector>

#include "platform/wide_name.h"

namespace zelk {
namespace {

// The path's components between separators ('\' and '/'), empty ones left
// out; the last is the leaf, empty when the path ends in a separator.
std::vector<std::string> Components(const std::string& path, std::string& leaf) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (size_t end; (end = path.find_first_of("/\\", begin)) != std::string::npos; begin = end + 1)
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
  leaf = path.substr(begin);
  return parts;
}

// The directories made on the way to a file, removed again (in reverse
// order, each only while empty) unless the file is created.
class MadeDirectories {
 public:
  ~MadeDirectories() {
    for (size_t i = made_.size(); i-- > 0;) RemoveDirectoryW(made_[i].c_str());
  }
  void Add(const std::wstring& name) { made_.push_back(name); }
  void Keep() { made_.clear(); }

 private:
  std::vector<std::wstring> made_;
};

// A directory, and not a junction, a symbolic link or another reparse point
// that would lead elsewhere.
bool IsPlainDirectory(const std::wstring& name) {
  DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

bool RestoredFile::Create(const std::string& directory, const std::string& path,
                          const FileInfo& archive) {
  std::string leaf;
  std::vector<std::string> parts = Components(path, leaf);
  Directory base;
  if (leaf.empty() || !OpenDirectory(directory, base)) return false;
  MadeDirectories made;
  for (const std::string& part : parts) {
    base.path += part;
    std::wstring wide;
    if (!Widen(base.path, wide)) return false;
    if (CreateDirectoryW(wide.c_str(), nullptr))
      made.Add(wide);
    else if (GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
    if (!IsPlainDirectory(wide)) return false;
    base.path += '\\';
  }
  // The name must be free or a regular file other than the archive; a link
  // there is not followed.
  FileInfo existing;
  if (!Inspect(base.path + leaf, false, existing)) return false;
  bool exists = existing.kind != FileKind::kMissing;
  if (exists && (existing.kind != FileKind::kRegular || SameFile(existing, archive))) return false;
  if (!file_.Create(base, leaf, exists ? &existing : nullptr)) return false;
  made.Keep();
  return true;
}

}  // namespace zelk
