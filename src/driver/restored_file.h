// Creating a restored file safely: "_" + stored name below the output
// directory, never outside it.
#ifndef ZELK_DRIVER_RESTORED_FILE_H
#define ZELK_DRIVER_RESTORED_FILE_H

#include <sys/stat.h>

#include <string>

#include "driver/file_handle.h"

namespace zelk {

// A path with a ".." component could climb out of the directory. Applied to
// the restored name: "_../x" starts with the component "_..", which stays.
bool IsUnsafeName(const std::string& path);

class RestoredFile {
 public:
  RestoredFile() = default;
  RestoredFile(const RestoredFile&) = delete;
  RestoredFile& operator=(const RestoredFile&) = delete;
  ~RestoredFile();

  // Creates (or empties) path below directory, making missing directories on
  // the way. Symbolic links are not followed, and the archive being read is
  // never opened for writing. False when the file cannot be created.
  bool Create(const std::string& directory, const std::string& path, const struct stat& archive);

  std::FILE* stream() const { return file_.get(); }

  // Flushes and closes; false when a write failed.
  bool Close();

  // Closes and deletes the file: it would hold wrong bytes.
  void Remove();

 private:
  int parent_ = -1;
  std::string leaf_;
  FileHandle file_;
};

}  // namespace zelk

#endif
