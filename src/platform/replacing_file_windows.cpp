/*
 * Writes a file under a temporary name and moves it over the final one, using Windows paths.
 * OpenDirectory prepares the path, Create opens the temporary file, the caller writes to the
 * stream, and Commit or Discard ends the work. A non-empty temporary_ marks a file that still has
 * to be removed, which is what the destructor relies on.
 */
#include "platform/replacing_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "platform/temporary_name.h"
#include "platform/wide_name.h"

namespace zelk {
namespace {

// An empty result means that the path could not be widened; callers test for it before using the
// path.
std::wstring WideIn(const Directory& directory, const std::string& leaf) {
  std::wstring wide;
  return Widen(directory.path + leaf, wide) ? wide : std::wstring();
}

}  // namespace

bool OpenDirectory(const std::string& name, Directory& directory) {
  std::wstring wide;
  if (!Widen(name, wide)) return false;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  directory.path = name;
  // WideIn joins directory and leaf by plain concatenation, so "out" has to become "out\".
  if (directory.path.back() != '/' && directory.path.back() != '\\') directory.path += '\\';
  return true;
}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Create(Directory directory, const std::string& leaf, const FileInfo* replaced) {
  directory_ = directory;
  leaf_ = leaf;
  replacing_ = replaced != nullptr;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < kNameAttempts; attempt++) {
    temporary_ = TemporaryName(leaf, static_cast<uint32_t>(GetCurrentProcessId()), attempt);
    std::wstring wide = WideIn(directory_, temporary_);
    if (wide.empty()) break;
    // CREATE_NEW fails when the name exists, so a file already there is neither opened nor
    // emptied.
    handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Another attempt helps only when the name was taken; other errors would just repeat.
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    // The last name tried may belong to someone else's file, so it is forgotten before Discard
    // could delete it.
    temporary_.clear();
    return false;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    Discard();
    return false;
  }
  file_.reset(_fdopen(fd, "wb"));
  if (!file_) {
    _close(fd);
    Discard();
    return false;
  }
  std::setvbuf(file_.get(), nullptr, _IOFBF, kStreamBuffer);
  return true;
}

// As on POSIX, a replaced file's contents reach the disk before the rename.
// The rename replaces the name in one step; a hard link there is replaced,
// not written through.
bool ReplacingFile::Commit() {
  std::FILE* f = file_.get();
  // fflush moves stdio's buffer to the system first; FlushFileBuffers can sync only what has
  // arrived there.
  bool ok = std::fflush(f) == 0 && !std::ferror(f) &&
            (!replacing_ ||
             FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != 0);
  // CloseWritten stands left of the && so that the stream is closed even after a failed flush.
  ok = CloseWritten(file_) && ok;
  std::wstring from = WideIn(directory_, temporary_), to = WideIn(directory_, leaf_);
  ok = ok && !to.empty() &&
       MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (ok)
    temporary_.clear();
  else
    Discard();
  return ok;
}

void ReplacingFile::Discard() {
  file_.reset();
  // The name is empty after a commit or an earlier Discard, so calling this again does nothing.
  if (!temporary_.empty()) {
    std::wstring wide = WideIn(directory_, temporary_);
    if (!wide.empty()) DeleteFileW(wide.c_str());
  }
  temporary_.clear();
}

}  // namespace zelk
