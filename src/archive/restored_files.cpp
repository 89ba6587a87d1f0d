/*
 * Restores one entry at a time: Begin creates its file, Write appends to it and End closes it, so
 * Write and End need a Begin that returned a name.
 */
#include "archive/restored_files.h"

#include "archive/printable_name.h"
#include "platform/failures.h"
#include "platform/safe_name.h"

namespace zelk {

bool RestoredFiles::PassesOver(const std::string& stored) const {
  return IsUnsafeStoredName(stored);
}

std::optional<std::string> RestoredFiles::Begin(const std::string& stored) {
  std::string outName = "_" + stored;
  file_ = std::make_unique<RestoredFile>();
  if (PassesOver(stored)) {
    Refuse(FailureOf(fixed::kUnsafeName, PrintableName(stored)));
    return std::nullopt;
  }
  if (!file_->Create(options_.directory, outName, archive_)) {
    Refuse(FailureOf(fixed::kCantCreate, PrintableName(outName)));
    return std::nullopt;
  }
  return outName;
}

bool RestoredFiles::Write(const uint8_t* data, size_t size) {
  std::FILE* out = file_->stream();
  // The error flag is sticky, so a failure in an earlier write to this stream counts here too.
  return std::fwrite(data, 1, size, out) == size && !std::ferror(out);
}

bool RestoredFiles::End() {
  bool kept = file_->Close();
  file_.reset();
  return kept;
}

void RestoredFiles::Refuse(const Failure& refusal) {
  // Dropped first, so no file is held while the callback runs, or if it throws.
  file_.reset();
  if (options_.console) std::fputs(refusal.what(), options_.console);
  if (options_.refused) options_.refused(refusal);
}

}  // namespace zelk
