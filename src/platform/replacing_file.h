// A file written under a temporary name beside the name it is to take, and
// renamed over that name only once it is complete: a failure or an
// interruption leaves whatever had the name before exactly as it was, and a
// link in its place is replaced, never written through.
#ifndef ZELK_PLATFORM_REPLACING_FILE_H
#define ZELK_PLATFORM_REPLACING_FILE_H

#include <cstdint>
#include <string>

#include "platform/file_handle.h"
#include "platform/file_system.h"

namespace zelk {

// The directory a replacing file is made in: on POSIX an open descriptor,
// which the file takes over; on Windows its path (with a separator at the
// end, or empty for the current one).
struct Directory {
  int descriptor = -1;
  std::string path;
};

// Opens the directory of that name; false when it cannot be opened.
bool OpenDirectory(const std::string& name, Directory& directory);

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Removes the temporary file unless Commit renamed it.
  ~ReplacingFile();

  // Creates the temporary file ".<leaf>.zelk-XXXXXX" in the directory,
  // which it takes over (and closes, also on failure). replaced is the file
  // now called leaf, or null: the new file gets its permission bits, a file
  // of a new name those that the umask leaves. False when the temporary
  // file cannot be created.
  bool Create(Directory directory, const std::string& leaf, const FileInfo* replaced);

  std::FILE* stream() const { return file_.get(); }

  // Flushes the file (and syncs it to the disk when it replaces one), then
  // renames it over leaf. False when a write, the sync or the rename failed;
  // the temporary file is then gone.
  bool Commit();

  // Closes and removes the temporary file.
  void Discard();

 private:
  Directory directory_;
  std::string leaf_;
  std::string temporary_;  // empty once committed or removed
  uint32_t mode_ = 0;       // the replaced file's permission bits
  bool replacing_ = false;  // a file had the name when the run began
  FileHandle file_;
};

}  // namespace zelk

#endif
