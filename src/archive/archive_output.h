// Where packing writes the archive. A regular file, or a name not taken yet,
// receives the archive under a temporary name beside it, renamed over it only
// when complete; anything else (a FIFO, a device, a symbolic link such as
// /dev/stdout) is written directly.
#ifndef ZELK_ARCHIVE_ARCHIVE_OUTPUT_H
#define ZELK_ARCHIVE_ARCHIVE_OUTPUT_H

#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "platform/replacing_file.h"

namespace zelk {

class ArchiveOutput {
 public:
  // Opens the output for an archive of the inputs. Throws the fixed failure
  // (platform/failures.h) when the archive is one of the inputs
  // (kArchiveIsInput), when an existing file of that name is neither empty
  // nor an archive (kNotAnArchive), or when the output cannot be created
  // (kCantOpenOutput). Nothing is changed then.
  ArchiveOutput(const std::string& name, const std::vector<std::string>& inputs);

  std::FILE* stream() const { return direct_ ? direct_.get() : replacing_.stream(); }

  // Completes the archive: renamed into place, or closed when written
  // directly. Throws kCantWriteOutput when a write failed.
  void Commit();

 private:
  ReplacingFile replacing_;
  FileHandle direct_;
};

}  // namespace zelk

#endif
