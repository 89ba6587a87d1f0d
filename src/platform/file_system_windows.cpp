/*
 * Answers the file system questions through the Windows API. Names pass through Widen before they
 * reach a wide call, and a name it refuses counts as a failure. Describe turns an open handle into
 * a FileInfo for the inspecting functions and for OpenRegularInput. Handles opened here are closed
 * here, unless a stream returned to the caller has taken them over.
 */
#include "platform/file_system.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <filesystem>

#include "platform/file_handle.h"
#include "platform/wide_name.h"

namespace zelk {
namespace {

// What the handle is. A pipe or a device has no file index: its identity
// stays 0, which matches nothing.
bool Describe(HANDLE handle, FileInfo& info) {
  info = FileInfo();
  DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_PIPE) {
    info.kind = FileKind::kPipe;
    return true;
  }
  // Consoles and the null device end here, before the query below, which is meant for disk files.
  if (type != FILE_TYPE_DISK) {
    info.kind = FileKind::kOther;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION about;
  if (!GetFileInformationByHandle(handle, &about)) return false;
  // The reparse attribute is tested first because a junction carries the directory attribute as
  // well and would otherwise pass for a plain directory.
  info.kind = (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileKind::kLink
              : (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)  ? FileKind::kDirectory
                                                                     : FileKind::kRegular;
  // The size arrives in two 32-bit halves: high 1 and low 5 give 4294967301. The high half is
  // widened before the shift, which would otherwise lose it.
  info.size = (uint64_t{about.nFileSizeHigh} << 32) | about.nFileSizeLow;
  info.device = about.dwVolumeSerialNumber;
  info.index = (uint64_t{about.nFileIndexHigh} << 32) | about.nFileIndexLow;
  info.links = about.nNumberOfLinks;
  return true;
}

HANDLE OpenForQuery(const std::wstring& name, bool followLinks) {
  // CreateFileW opens a directory only with the backup flag. The reparse flag opens the link
  // itself instead of its target. The access of 0 in the call below asks for attributes only, so a
  // file that may not be read can still be inspected.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, flags, nullptr);
}

bool Missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

HANDLE OpenForReading(const std::string& name) {
  std::wstring wide;
  if (!Widen(name, wide)) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool Inspect(const std::string& name, bool followLinks, FileInfo& info) {
  info = FileInfo();
  std::wstring wide;
  if (!Widen(name, wide)) return false;
  HANDLE handle = OpenForQuery(wide, followLinks);
  // A missing name is an answer, not a failure: the result is true and info keeps kMissing.
  // GetLastError has to be read before another API call can change it.
  if (handle == INVALID_HANDLE_VALUE) return Missing(GetLastError());
  bool told = Describe(handle, info);
  CloseHandle(handle);
  return told;
}

bool InspectOpen(std::FILE* file, FileInfo& info) {
  // The handle is borrowed: the stream still owns it, so it must not be closed here.
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return handle != INVALID_HANDLE_VALUE && Describe(handle, info);
}

bool SameResolvedName(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::wstring first, second;
  if (!Widen(a, first) || !Widen(b, second)) return false;
  std::error_code failed;
  fs::path one = fs::weakly_canonical(fs::path(first), failed);
  if (failed) return false;
  fs::path other = fs::weakly_canonical(fs::path(second), failed);
  return !failed && one == other;
}

bool InspectStandardOutput(FileInfo& info) {
  // The handle is null when the process has no standard output, as in a program without a console.
  // It is not this function's to close.
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && Describe(handle, info);
}

std::FILE* OpenFile(const std::string& name, const char* mode) {
  std::wstring wide;
  if (!Widen(name, wide)) return nullptr;
  // Mode strings such as "rb" are plain ASCII, so widening them character by character is enough.
  std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  std::FILE* file = _wfopen(wide.c_str(), wideMode.c_str());
  if (file) std::setvbuf(file, nullptr, _IOFBF, kStreamBuffer);
  return file;
}

std::FILE* OpenRegularInput(const std::string& name, uint64_t& size) {
  HANDLE handle = OpenForReading(name);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // The kind is checked on the open handle, so the answer and the size belong to the file that
  // will be read, even if the name changes meanwhile.
  FileInfo info;
  if (!Describe(handle, info) || info.kind != FileKind::kRegular) {
    CloseHandle(handle);
    return nullptr;
  }
  // Ownership moves in steps: once this succeeds the descriptor owns the handle, and after _fdopen
  // the stream owns the descriptor. Each failure path therefore closes just the outermost owner,
  // since closing the handle as well would close it twice.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (!file) {
    _close(fd);
    return nullptr;
  }
  size = info.size;
  return file;
}

long ReadHead(const std::string& name, void* data, size_t size) {
  HANDLE handle = OpenForReading(name);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  DWORD got = 0;
  bool read = ReadFile(handle, data, static_cast<DWORD>(size), &got, nullptr);
  CloseHandle(handle);
  // A file that opened but could not be read gives 0; -1 is kept for a failed open.
  return read ? static_cast<long>(got) : 0;
}

void SplitName(const std::string& name, std::string& directory, std::string& leaf) {
  // Both separators count, so "a/b\c" splits into "a/b\" and "c". Without one, npos + 1 wraps to 0
  // and the leaf is the whole name.
  size_t separator = name.find_last_of("/\\");
  leaf = name.substr(separator + 1);
  directory = separator == std::string::npos ? "." : name.substr(0, separator + 1);
}

}  // namespace zelk
