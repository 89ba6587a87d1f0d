#include "archive/archive_output.h"

#include <cstring>

#include <zelk.h>

#include "archive/archive_format.h"
#include "archive/printable_name.h"
#include "platform/failures.h"
#include "platform/file_system.h"

namespace zelk {
namespace {

// An input that is the archive would be replaced while it is read, or, when
// it is written directly, emptied before it is read.
void RefuseArchiveAmongInputs(const FileInfo& archive, const std::vector<std::string>& files) {
  for (const std::string& name : files) {
    FileInfo input;
    if (Inspect(name, true, input) && SameFile(archive, input))
      ThrowArchiveIsInput();
  }
}

// A name not taken yet has no identity to compare: an input that names the
// same path is the archive all the same.
void RefuseNewArchiveAmongInputs(const std::string& archive, const std::vector<std::string>& files) {
  for (const std::string& name : files)
    if (SameResolvedName(archive, name))
      ThrowArchiveIsInput();
}

// Standard output carries the console's messages: an archive written into
// the same file or pipe would be mixed with them. A device (a terminal,
// /dev/null) keeps no bytes to mix.
void RefuseStandardOutput(const FileInfo& target) {
  FileInfo output;
  if ((target.kind == FileKind::kRegular || target.kind == FileKind::kPipe) &&
      InspectStandardOutput(output) && SameFile(output, target))
    ThrowCantOpenOutput();
}

// Packing replaces an archive or an empty file; anything else is most likely
// a file named in the archive's place by mistake, which would be lost.
void RefuseNonArchive(const std::string& name, const FileInfo& target) {
  if (target.kind != FileKind::kRegular || target.size == 0) return;
  char head[kSignatureLength];
  long got = ReadHead(name, head, sizeof head);
  if (got < 0) ThrowCantOpenOutput();
  if (got != kSignatureLength || std::memcmp(head, kSignature, kSignatureLength) != 0)
    ThrowNotAnArchive(PrintableName(name));
}

}  // namespace

ArchiveOutput::ArchiveOutput(const std::string& name, const std::vector<std::string>& inputs) {
  FileInfo target;
  if (!Inspect(name, true, target)) ThrowCantOpenOutput();
  if (target.kind != FileKind::kMissing) {
    RefuseStandardOutput(target);
    RefuseArchiveAmongInputs(target, inputs);
    RefuseNonArchive(name, target);
  } else {
    RefuseNewArchiveAmongInputs(name, inputs);
  }
  if (!Inspect(name, false, target)) ThrowCantOpenOutput();
  if (target.kind == FileKind::kMissing || target.kind == FileKind::kRegular) {
    std::string directoryName, leaf;
    SplitName(name, directoryName, leaf);
    Directory directory;
    if (leaf.empty() || !OpenDirectory(directoryName, directory)) ThrowCantOpenOutput();
    bool exists = target.kind == FileKind::kRegular;
    if (!replacing_.Create(directory, leaf, exists ? &target : nullptr)) ThrowCantOpenOutput();
    return;
  }
  direct_.reset(OpenFile(name, "wb"));
  if (!direct_ || !InspectOpen(direct_.get(), target)) ThrowCantOpenOutput();
  RefuseStandardOutput(target);
  RefuseArchiveAmongInputs(target, inputs);
}

void ArchiveOutput::Commit() {
  bool written = direct_ ? CloseWritten(direct_) : replacing_.Commit();
  if (!written) ThrowCantWrite();
}

}  // namespace zelk
