// Creating a restored file safely: "_" + stored name below the output
// directory, never outside it, written under a temporary name and renamed
// into place only when complete.
#ifndef ZELK_PLATFORM_RESTORED_FILE_H
#define ZELK_PLATFORM_RESTORED_FILE_H

#include <sys/stat.h>

#include <string>

#include "platform/replacing_file.h"

namespace zelk {

// A path with a ".." component could climb out of the directory. Applied to
// the restored name: "_../x" starts with the component "_..", which stays.
bool IsUnsafeName(const std::string& path);

class RestoredFile {
 public:
  // Prepares path below directory, making missing directories on the way,
  // and opens its temporary file. Symbolic links are not followed; an
  // existing path is replaced only when it is a regular file other than the
  // archive being read. False when the file cannot be created.
  bool Create(const std::string& directory, const std::string& path, const struct stat& archive);

  std::FILE* stream() const { return file_.stream(); }

  // Renames the complete file into place; false when a write failed, and the
  // file is then gone. Until then the restored name keeps what it held.
  bool Close() { return file_.Commit(); }

 private:
  ReplacingFile file_;
};

}  // namespace zelk

#endif
