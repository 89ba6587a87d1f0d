// zelk: a block-sorting file archiver, as a library.
//
// The command-line program is a thin shell over these calls; programs that
// embed the codec get every failure back as a zelk::Failure instead of an
// exit, and choose where (or whether) progress is printed.
//
// Link with -lzelk, or find_package(zelk) and the target zelk::zelk. The
// codec keeps its working state in single static instances: one call at a
// time per process, never from two threads at once.
#ifndef ZELK_H
#define ZELK_H

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk {

// Exit statuses of the command: a usage error, and every other fatal failure.
constexpr int kStatusUsage = -1;
constexpr int kStatusFatal = -2;

constexpr int32_t kDefaultBlockSize = 4 << 20;
constexpr int32_t kMaxBlockSize = 256 << 20;
constexpr int kMaxFiles = 255;  // the entry count is one byte

// A failure of the codec: the message exactly as the command prints it
// (it begins with "\n", such as "\nDamaged archive") and the status the
// command ends with, kStatusUsage or kStatusFatal.
class Failure : public std::runtime_error {
 public:
  Failure(const std::string& message, int status)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

struct PackOptions {
  // 1 to kMaxBlockSize bytes, any count (the command offers whole KiB).
  // Packing needs about 6 times this much memory, unpacking about 5 times.
  int32_t blockSize = kDefaultBlockSize;
  // Where the block line, the per-file progress lines and timings go, as the
  // command prints them; null is silent.
  std::FILE* console = nullptr;
};

struct UnpackOptions {
  std::FILE* console = nullptr;  // as in PackOptions; also the refused names
  // Restored files go to "_" + stored name, relative to this directory, which
  // must exist; the directories inside it that a stored name needs are made.
  // Testing and listing write nothing and do not use it.
  std::string directory = ".";
};

// One entry of an archive, in the order stored.
struct ArchiveEntry {
  std::string name;   // the stored name, as given when packing; empty when failed
  uint64_t size = 0;  // the restored file's size in bytes
  bool failed = false;  // the file could not be opened when packing: nothing is stored
};

// Packs the files, in order, into a new archive, replacing any file of that
// name. Each name is stored exactly as given and is the path the file is read
// from; only names and contents are stored. A file that cannot be opened, or
// is not a regular file, is stored as a failed entry that unpacking passes
// over. Returns 0. Throws Failure with kStatusUsage for more than kMaxFiles
// files or a block size out of range, and with kStatusFatal when the archive
// is one of the files, cannot be created or written, an input cannot be read,
// or memory runs out.
int PackArchive(const std::string& archive, const std::vector<std::string>& files,
                const PackOptions& options = PackOptions());

// Restores every stored file of the archive. Returns 0, or kStatusFatal when
// some entries could not be written (a stored name with a ".." component, a
// file that cannot be created, e.g. because it or a directory on its way is a
// symbolic link, or it is not a regular file) while the rest were restored. Throws Failure with
// kStatusFatal when the archive cannot be opened, lacks the signature, is
// damaged or cut short, a restored file cannot be written, or memory runs out;
// the entry being restored then is removed, the ones before it stay.
int UnpackArchive(const std::string& archive, const UnpackOptions& options = UnpackOptions());

// Decodes every stored file as UnpackArchive does, with the same checks and
// console lines, but creates and writes nothing. Returns 0, or kStatusFatal
// when some stored name has a ".." component, which unpacking would refuse.
// Throws Failure as UnpackArchive does for an archive that cannot be opened,
// lacks the signature or is damaged or cut short, or when memory runs out.
int TestArchive(const std::string& archive, const UnpackOptions& options = UnpackOptions());

// The archive's entries with their sizes, decoded only as far as the block
// lengths need: much faster than testing, and it writes nothing. Prints one
// line per entry and a total line to the console. Throws Failure as
// TestArchive does; damage that only restoring the blocks shows (coded
// symbols that no block can have) goes unseen, and stored names are listed
// whatever they hold.
std::vector<ArchiveEntry> ListArchive(const std::string& archive,
                                      const UnpackOptions& options = UnpackOptions());

}  // namespace zelk

#endif
