// The unpack target of UnpackArchive: every stored entry restored as the
// file "_" + stored name below a directory, each written under a temporary
// name and renamed into place when complete. Entries whose name is unsafe or
// whose file cannot be created are passed over, named on the console and
// to the options' refused callback.
#ifndef ZELK_ARCHIVE_RESTORED_FILES_H
#define ZELK_ARCHIVE_RESTORED_FILES_H

#include <memory>

#include "platform/file_system.h"
#include "platform/restored_file.h"
#include "archive/unpack_target.h"

namespace zelk {

class RestoredFiles : public UnpackTarget {
 public:
  // archive: the archive being read, which is never replaced.
  RestoredFiles(const UnpackOptions& options, const FileInfo& archive)
      : options_(options), archive_(archive) {}

  // A name that climbs out of the directory.
  bool PassesOver(const std::string& stored) const override;
  std::optional<std::string> Begin(const std::string& stored) override;
  bool Write(const uint8_t* data, size_t size) override;
  bool End() override;

 private:
  void Refuse(const Failure& refusal);

  const UnpackOptions& options_;
  FileInfo archive_;
  std::unique_ptr<RestoredFile> file_;  // the entry being restored
};

}  // namespace zelk

#endif
