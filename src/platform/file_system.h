// What the archive layer asks of the file system, on every system the same:
// what a name is, whether two names are one file, opening the archive and
// the inputs. Names are UTF-8 on every system (Windows opens them through
// the wide API).
#ifndef ZELK_PLATFORM_FILE_SYSTEM_H
#define ZELK_PLATFORM_FILE_SYSTEM_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace zelk {

// kPipe: a FIFO or a socket; kOther: a device and the rest.
enum class FileKind { kMissing, kRegular, kDirectory, kLink, kPipe, kOther };

// What a name or an open file is. device and index tell files apart: two
// names with equal ones are the same file.
struct FileInfo {
  FileKind kind = FileKind::kMissing;
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t index = 0;
  uint32_t links = 0;
  uint32_t mode = 0;  // POSIX permission bits; 0 on Windows
};

// What the name is; with followLinks false a link is kLink. False when it
// cannot be told (a missing name is told: kMissing).
bool Inspect(const std::string& name, bool followLinks, FileInfo& info);

// What the open file is; false when it cannot be told.
bool InspectOpen(std::FILE* file, FileInfo& info);

inline bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.kind != FileKind::kMissing && b.kind != FileKind::kMissing && a.device == b.device &&
         a.index == b.index;
}

// Whether the two names, of which the first need not exist yet, lead to
// the same place once made absolute and their links resolved.
bool SameResolvedName(const std::string& a, const std::string& b);

// Standard output as a file: false when it is not open or cannot be told.
bool InspectStandardOutput(FileInfo& info);

// Opens the name for reading or, emptied or created, for writing ("rb" or
// "wb"), with a large buffer; null when it cannot be opened.
std::FILE* OpenFile(const std::string& name, const char* mode);

// Opens the name for reading only when it is a regular file, without waiting
// for a FIFO's writer; its size goes to size. Null otherwise.
std::FILE* OpenRegularInput(const std::string& name, uint64_t& size);

// Reads up to size bytes from the start of the name without waiting on a
// FIFO or device; the count read, or -1 when it cannot be opened.
long ReadHead(const std::string& name, void* data, size_t size);

// The name split at its last separator: the directory ("." when there is
// none, else with its separator) and the leaf (empty when it ends in one).
void SplitName(const std::string& name, std::string& directory, std::string& leaf);

}  // namespace zelk

#endif
