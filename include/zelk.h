// zelk: a block-sorting file archiver, as a library.
//
// The command-line program is a thin shell over these calls; programs that
// embed the codec get every failure back as a zelk::Failure instead of an
// exit, and choose where (or whether) progress is printed.
//
// Link with -lzelk (pkg-config --cflags --libs zelk), or find_package(zelk)
// and the target zelk::zelk. Every call keeps its working state to itself:
// several threads may pack and unpack different archives at once.
#ifndef ZELK_H
#define ZELK_H

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "zelk_version.h"

// Marks the library's interface: all that a shared libzelk exports.
#define ZELK_API __attribute__((visibility("default")))

namespace zelk {

// The library's version, ZELK_VERSION_STRING as it was built; a program
// compiled against one header and linked with another library sees both.
ZELK_API const char* Version();

// Exit statuses of the command: a usage error, and every other fatal failure.
constexpr int kStatusUsage = -1;
constexpr int kStatusFatal = -2;
// A run stopped through the options' interrupted flag; the command ends by
// the signal that set it instead of with a status.
constexpr int kStatusInterrupted = -3;

constexpr int32_t kDefaultBlockSize = 4 << 20;
constexpr int32_t kMaxBlockSize = 256 << 20;
constexpr int kMaxFiles = 255;  // the entry count is one byte

// What went wrong, for programs that react to a failure rather than print
// it; the message says the same in words.
enum class FailureKind {
  kDamagedArchive,    // an archive that the packer cannot have written, or one cut short
  kInvalidSignature,  // the input does not begin as an archive does
  kCannotOpen,        // the archive to unpack cannot be opened
  kCannotCreate,      // the archive cannot be created, or its name holds another file
  kCannotRead,        // an input or the archive failed while being read
  kCannotWrite,       // the archive or a restored file failed while being written
  kNotEnoughMemory,
  kUnsafeName,        // a stored name that would climb out of the output directory
  kTooManyFiles,      // more than kMaxFiles inputs
  kUsage,             // a block size out of range; the archive named among its inputs
  kInternal,          // a broken invariant of the codec: a fault of the library
  kInterrupted,       // the options' interrupted flag stopped the run
};

// A failure of the codec: its kind, the message exactly as the command
// prints it (it begins with "\n", such as "\nDamaged archive") and the status
// the command ends with, kStatusUsage or kStatusFatal; kStatusInterrupted
// and "\nInterrupted" for a run that was stopped.
class ZELK_API Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, const std::string& message, int status)
      : std::runtime_error(message), kind_(kind), status_(status) {}
  FailureKind kind() const { return kind_; }
  int status() const { return status_; }

 private:
  FailureKind kind_;
  int status_;
};

struct PackOptions {
  // 1 to kMaxBlockSize bytes, any count (the command offers whole KiB).
  // Packing needs about 6 times this much memory, unpacking about 5 times.
  int32_t blockSize = kDefaultBlockSize;
  // Where the block line, the per-file progress lines and timings go, as the
  // command prints them; null is silent.
  std::FILE* console = nullptr;
  // Blocks sorted at once, each on its own thread with its own working
  // memory (about 6 times the block size); 0 is as many as the process may
  // run on, bounded so that they take at most half the physical memory.
  // The archive is the same for every count.
  int threads = 0;
  // When not null, the run stops between entries and between blocks once
  // this is non-zero (a signal handler sets it): the files it was writing are
  // removed and a Failure with kStatusInterrupted is thrown.
  const volatile std::sig_atomic_t* interrupted = nullptr;
};

struct UnpackOptions {
  std::FILE* console = nullptr;  // as in PackOptions; also the refused names
  // Restored files go to "_" + stored name, relative to this directory, which
  // must exist; the directories inside it that a stored name needs are made.
  std::string directory = ".";
  const volatile std::sig_atomic_t* interrupted = nullptr;  // as in PackOptions
};

// Packs the files, in order, into a new archive. An existing archive or empty
// file of that name is replaced, any other file is refused. The archive is
// written under a temporary name in its folder and renamed into place when
// complete, so a run that fails or is interrupted leaves the folder as it
// was; a name that is not a regular file (a FIFO, a device, a symbolic link)
// is written directly. Each name is stored exactly as given and is the path
// the file is read from; only names and contents are stored. A file that
// cannot be opened, or is not a regular file, is stored as a failed entry
// that unpacking passes over, and the console names it. Returns 0, or
// kStatusFatal when some files were stored as failed entries. Throws Failure
// with kStatusUsage for more than kMaxFiles files or a block size out of
// range, and with kStatusFatal when the archive is one of the files, an
// existing file of its name is not an archive, it cannot be created or
// written, an input cannot be read, or memory runs out.
ZELK_API int PackArchive(const std::string& archive, const std::vector<std::string>& files,
                         const PackOptions& options = PackOptions());

// Restores every stored file of the archive. Each is written under a
// temporary name in its folder and renamed over "_" + stored name when
// complete, replacing a regular file of that name (a hard link there is
// replaced, not written through). Returns 0, or kStatusFatal when some
// entries could not be written (a restored name with a ".." component, a file
// that cannot be created, e.g. because it or a directory on its way is a
// symbolic link, or it is not a regular file) while the rest were restored.
// Throws Failure with kStatusFatal when the archive cannot be opened, lacks
// the signature, is damaged or cut short, a restored file cannot be written,
// or memory runs out; the entry being restored then is not written and a
// file of its name keeps what it held, the ones restored before it stay.
ZELK_API int UnpackArchive(const std::string& archive,
                           const UnpackOptions& options = UnpackOptions());

}  // namespace zelk

#endif
