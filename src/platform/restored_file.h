// Creating a restored file safely: "_" + stored name below the output
// directory, never outside it, written under a temporary name and renamed
// into place only when complete.
#ifndef ZELK_PLATFORM_RESTORED_FILE_H
#define ZELK_PLATFORM_RESTORED_FILE_H

#include <string>

#include "platform/file_system.h"
#include "platform/replacing_file.h"

namespace zelk {

class RestoredFile {
 public:
  // Prepares path below directory, making missing directories on the way,
  // and opens its temporary file. Links are not followed (symbolic links;
  // on Windows also junctions and other reparse points); an existing path
  // is replaced only when it is a regular file other than the archive being
  // read. False when the file cannot be created, and no directory made on
  // the way is left then.
  bool Create(const std::string& directory, const std::string& path, const FileInfo& archive);

  std::FILE* stream() const { return file_.stream(); }

  // Renames the complete file into place; false when a write failed, and the
  // file is then gone. Until then the restored name keeps what it held.
  bool Close() { return file_.Commit(); }

 private:
  ReplacingFile file_;
};

}  // namespace zelk

#endif
