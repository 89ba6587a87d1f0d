// zelk: a block-sorting file archiver, as a library.
//
// The command-line program is a thin shell over these calls; programs that
// embed the codec get every failure back as a zelk::Failure instead of an
// exit, and choose where (or whether) progress is printed.
//
// Archives are packed from named files, from memory or from readers, and
// written to a file, to memory or through a writer; they are unpacked the
// same ways round. Every way gives the same archive bytes for the same names
// and contents.
//
// Link with -lzelk (pkg-config --cflags --libs zelk), or find_package(zelk)
// and the target zelk::zelk. Every call keeps its working state to itself:
// several threads may pack and unpack different archives at once.
//
// This interface is tied to the compiler's C++ ABI and to the layout of its
// structs, which change with every version: a shared library's symbols of
// it carry the version (ZELK_CXX_<version>), so a program built against
// another version fails to load. The stable interface, for programs that
// must keep running with later libraries and for other languages, is the C
// one of zelk_c.h.
#ifndef ZELK_H
#define ZELK_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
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
  kMemoryLimit,       // the block size needs more memory than the options' memoryLimit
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

// Reads the next bytes of an input into data: returns how many (at most
// size), 0 at the end, a negative count when reading failed. After 0 or a
// failure it is not called again.
using Reader = std::function<long(void* data, size_t size)>;
// Writes size bytes: returns false when they could not be written.
using Writer = std::function<bool(const void* data, size_t size)>;

// Reports a run's progress through one entry, by its stored name: after each
// of its blocks, and once more when the entry is complete. done counts the
// entry's bytes so far; total is its size where that is known in advance
// (a file or a memory source being packed), else 0.
using Progress = std::function<void(const std::string& name, uint64_t done, uint64_t total)>;

// Which thread calls what. A run uses the calling thread and threads of its
// own, which end before the call returns; no callback is called after it.
// Each callback is called one call at a time, but the readers and the
// writers or progress of one run may be called at the same time from
// different threads:
//   - a pack source's Reader: from whichever of the run's threads reads the
//     next block, in entry order;
//   - PackToWriter's Writer: from the calling thread (the header, the
//     last buffered bytes) and from whichever thread codes the part of the
//     archive whose turn it is, in archive order;
//   - Progress: packing, from whichever thread writes the block to the
//     archive, in archive order; unpacking and testing, from whichever
//     thread has the block's turn, in archive order;
//   - UnpackFromReader's Reader: from the calling thread only;
//   - UnpackFromReader's open and its Writers, and UnpackOptions::refused:
//     from whichever thread has the entry's turn, in archive order.
// With threads = 1 everything runs on the calling thread.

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
  // When not null, the run stops once this is non-zero: the files it was
  // writing are removed and a Failure with kStatusInterrupted is thrown. Any
  // thread may set it, and so may a signal handler (it is lock-free).
  const std::atomic<int>* interrupted = nullptr;
  // When set, called as each block reaches the archive, in archive order,
  // from whichever of the run's threads writes it, one call at a time.
  Progress progress;
  // When not 0, the most memory in bytes the run may take for its blocks: a
  // block size whose one worker needs more (about 6 times the block size)
  // is refused with kMemoryLimit before anything is allocated, and fewer
  // workers run when all of them would need more.
  uint64_t memoryLimit = 0;
};

struct UnpackOptions {
  std::FILE* console = nullptr;  // as in PackOptions; also the refused names
  // Restored files go to "_" + stored name, relative to this directory, which
  // must exist; the directories inside it that a stored name needs are made.
  // Only UnpackArchive writes files; testing and listing do not use it.
  std::string directory = ".";
  const std::atomic<int>* interrupted = nullptr;  // as in PackOptions
  Progress progress;  // as in PackOptions; total is always 0
  // UnpackArchive: called for every entry that it passes over while it
  // restores the others, with a Failure of kind kUnsafeName or
  // kCannotCreate whose message is the console's.
  std::function<void(const Failure& refusal)> refused;
  // Threads restoring blocks, the calling one decoding the archive and the
  // others inverting the transform beside it: one thread takes about 5
  // times the block size, and each one more the block size for one more
  // block in work and 4 times the block size for its inverse transform; 0
  // is as many as the process may run on. What is restored is the same for
  // every count.
  int threads = 0;
  // When not 0, the most memory in bytes the run may take for its blocks:
  // an archive whose block size needs more on one thread (about 5 times the
  // block size) is refused with kMemoryLimit once its header is read,
  // before its blocks are allocated, and fewer threads run when all of them
  // would need more. Listing, which allocates no blocks, refuses alike, so
  // that a listed archive is one that can be unpacked under the limit.
  uint64_t memoryLimit = 0;
};

// One entry of an archive, in the order stored.
struct ArchiveEntry {
  std::string name;   // the stored name, as given when packing; empty when failed
  uint64_t size = 0;  // the restored file's size in bytes
  bool failed = false;  // the file could not be opened when packing: nothing is stored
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
// with kStatusUsage for more than kMaxFiles files (kTooManyFiles) or a block
// size out of range (kUsage), and with kStatusFatal when the archive is one
// of the files (kUsage), the block size needs more memory than the limit
// (kMemoryLimit), an existing file of its name is not an archive or
// it cannot be created (kCannotCreate) or written (kCannotWrite), an input
// cannot be read (kCannotRead), or memory runs out (kNotEnoughMemory).
//
//   zelk::PackArchive("docs.zk", {"README.md", "man/zelk.1"});
ZELK_API int PackArchive(const std::string& archive, const std::vector<std::string>& files,
                         const PackOptions& options = PackOptions());

// Restores every stored file of the archive. Each is written under a
// temporary name in its folder and renamed over "_" + stored name when
// complete, replacing a regular file of that name (a hard link there is
// replaced, not written through). Returns 0, or kStatusFatal when some
// entries could not be written (a restored name with a ".." component, a file
// that cannot be created, e.g. because it or a directory on its way is a
// symbolic link, or it is not a regular file) while the rest were restored.
// Throws Failure with kStatusFatal when the archive cannot be opened
// (kCannotOpen), the directory is missing or not a directory
// (kCannotCreate, naming it), the archive lacks the signature
// (kInvalidSignature), is damaged or cut short (kDamagedArchive), its block
// size needs more than the memory limit (kMemoryLimit), a restored file
// cannot be written (kCannotWrite), or memory runs out; the entry being
// restored then is not written and a file of its name keeps what it held,
// the ones restored before it stay.
//
//   zelk::UnpackOptions options;
//   options.directory = "out";  // restores out/_README.md and out/_man/zelk.1
//   zelk::UnpackArchive("docs.zk", options);
ZELK_API int UnpackArchive(const std::string& archive,
                           const UnpackOptions& options = UnpackOptions());

// Decodes every stored file as UnpackArchive does, with the same checks and
// console lines, but creates and writes nothing. Returns 0, or kStatusFatal
// when some stored name has a ".." component, which unpacking would refuse.
// Throws Failure as UnpackArchive does for an archive that cannot be opened,
// lacks the signature, is damaged or cut short or needs more memory than
// the limit, or when memory runs out.
ZELK_API int TestArchive(const std::string& archive,
                         const UnpackOptions& options = UnpackOptions());

// The archive's entries with their sizes, decoded only as far as the block
// lengths need: much faster than testing, and it writes nothing. Prints one
// line per entry and a total line to the console. Throws Failure as
// TestArchive does; damage that only restoring the blocks shows (coded
// symbols that no block can have) goes unseen, and stored names are listed
// whatever they hold.
ZELK_API std::vector<ArchiveEntry> ListArchive(const std::string& archive,
                                               const UnpackOptions& options = UnpackOptions());

// One entry to pack from anything but a named file: the name stored for it,
// exactly as given, and the reader of its bytes; without a reader it is
// stored as a failed entry, as a file that cannot be opened is. size is the
// total that progress reports, 0 when unknown. Each run reads through a copy
// of the reader, from whichever of its threads reads next, one call at a
// time and in entry order.
struct PackSource {
  std::string name;
  Reader read;
  uint64_t size = 0;
};

// A reader of the size bytes at data, which must stay in place while it is
// used; every copy starts at the first byte.
ZELK_API Reader MemoryReader(const void* data, size_t size);

// A source of the size bytes at data, stored under name.
//
//   std::string text = "some text";
//   zelk::PackSource source = zelk::MemorySource("a.txt", text.data(), text.size());
ZELK_API PackSource MemorySource(const std::string& name, const void* data, size_t size);

// Packs the sources, in order, into an archive passed to write as it is made,
// in pieces of up to 1 MiB. The archive is byte for byte the one that
// PackArchive and the command make of files with these names and contents.
// Returns 0, or kStatusFatal when some sources were stored as failed
// entries. Throws Failure as PackArchive does for the request and for memory;
// kCannotRead when a reader fails, kCannotWrite when write returns false.
// An exception that a reader or the writer throws ends the run and reaches
// the caller unchanged (std::bad_alloc as kNotEnoughMemory). After a failure
// write has received part of the archive, and is not called again.
//
//   std::FILE* out = std::fopen("notes.zk", "wb");
//   zelk::PackToWriter({source}, [out](const void* data, size_t size) {
//     return std::fwrite(data, 1, size, out) == size;
//   });
ZELK_API int PackToWriter(const std::vector<PackSource>& sources, const Writer& write,
                          const PackOptions& options = PackOptions());

// PackToWriter into memory: returns the whole archive.
//
//   std::string archive = zelk::PackToMemory({source});
ZELK_API std::string PackToMemory(const std::vector<PackSource>& sources,
                                  const PackOptions& options = PackOptions());

// An entry of an archive restored into memory.
struct UnpackedEntry {
  std::string name;     // the stored name, exactly; empty for a failed entry
  bool failed = false;  // stored as failed when packing: it has no bytes
  std::string data;
};

// Restores every entry of the archive held in the size bytes at data, in
// archive order, failed entries included. Throws Failure as UnpackArchive
// does: kInvalidSignature, kDamagedArchive (also for an archive cut short),
// kNotEnoughMemory, kInterrupted.
//
//   for (const zelk::UnpackedEntry& entry :
//        zelk::UnpackFromMemory(archive.data(), archive.size()))
//     std::cout << entry.name << ": " << entry.data.size() << " bytes\n";
ZELK_API std::vector<UnpackedEntry> UnpackFromMemory(const void* data, size_t size,
                                                     const UnpackOptions& options = UnpackOptions());

// Restores every stored entry of the archive that read delivers: open is
// called with each stored name, in archive order, and returns the writer of
// that entry's bytes, which receives them a block at a time and then one
// call with size 0 when the entry is complete. An empty writer passes the
// entry over. Failed entries are passed over without a call. Returns 0, or
// kStatusFatal when some entries were passed over. Throws Failure as
// UnpackFromMemory does; kCannotRead when read fails, kCannotWrite when a
// writer returns false. An exception that read, open or a writer throws
// reaches the caller unchanged (std::bad_alloc as kNotEnoughMemory).
//
//   std::FILE* in = std::fopen("notes.zk", "rb");
//   zelk::UnpackFromReader(
//       [in](void* data, size_t size) -> long {
//         size_t got = std::fread(data, 1, size, in);
//         return std::ferror(in) ? -1 : static_cast<long>(got);
//       },
//       [](const std::string& name) -> zelk::Writer {
//         return [name](const void* data, size_t size) {
//           std::printf("%s: %zu bytes\n", name.c_str(), size);
//           return true;
//         };
//       });
ZELK_API int UnpackFromReader(const Reader& read,
                              const std::function<Writer(const std::string& name)>& open,
                              const UnpackOptions& options = UnpackOptions());

}  // namespace zelk

#endif
