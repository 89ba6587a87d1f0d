/*
 * Packs a list of files into one archive: a header with signature, block size and file count, then
 * one entry per input in list order. A stored entry is a flag byte, the zero-terminated name and
 * the coded blocks; an input that can't be opened leaves a flag byte alone. The block buffer and
 * the coder are shared state, so InitMemory has to run before the first file is packed and files
 * go through one at a time.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <zelk.h>

#include "coder/range_coder.h"
#include "driver/archive_format.h"
#include "driver/archive_output.h"
#include "driver/file_handle.h"
#include "driver/platform.h"
#include "driver/printable_name.h"
#include "driver/run_guard.h"
#include "driver/working_memory.h"
#include "transform/forward_transform.h"

namespace zelk {
namespace {

// Only regular files are stored; anything else counts as failing to open, so
// the decision is made before the entry's name is written. The open does not
// block, so a FIFO without a writer cannot hold the run up.
FileHandle OpenInput(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileHandle();
  struct stat st;
  FileHandle in;
  // Clearing the flags takes O_NONBLOCK off again before the stream reads.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
    in.reset(fdopen(fd, "rb"));
  // An empty handle means that no stream took over the descriptor, so it is closed here.
  if (!in) close(fd);
  return in;
}

void PackFile(std::FILE* archive, const std::string& name, std::FILE* in,
              const volatile std::sig_atomic_t* interrupted) {
  std::FILE* console = Console();
  putc_unlocked(kStoredFlag, archive);
  std::fwrite(name.c_str(), 1, name.size() + 1, archive);
  uint32_t start = Ticks();
  if (console) std::fprintf(console, "\n>%s: ", PrintableName(name).c_str());
  ResetCoder();
  uint8_t* block = workingMemory.blockStart;
  size_t blockSize = static_cast<size_t>(workingMemory.blockSize);
  size_t n;
  // The pass that reads nothing still encodes a block, and that zero length ends the entry: 10 MiB
  // in 4 MiB blocks gives lengths of 4, 4, 2 and 0 MiB, an empty file just the 0.
  do {
    n = std::fread(block, 1, blockSize, in);
    if (std::ferror(in)) throw Failure("\nCan't read input", kStatusFatal);
    EncodeBlock(block, static_cast<int32_t>(n));
    CheckBetweenBlocks(archive, interrupted);
  } while (n != 0);
  if (console) std::fprintf(console, "\t%lums", static_cast<unsigned long>(Ticks() - start));
}

int Pack(const std::string& archiveName, const std::vector<std::string>& files,
         const PackOptions& options) {
  SetConsole(options.console);
  // The count has a single byte in the header.
  if (files.size() > static_cast<size_t>(kMaxFiles))
    throw Failure("\nToo many files", kStatusUsage);
  if (options.blockSize < 1 || options.blockSize > kMaxBlockSize)
    throw Failure("\nInvalid range", kStatusUsage);
  ArchiveOutput output(archiveName, files);
  std::FILE* archive = output.stream();
  // Declared ahead of InitMemory, so its destructor runs even if that call throws.
  MemoryRelease release;
  InitMemory(kPack, archive, options.blockSize);
  if (std::FILE* console = Console())
    std::fprintf(console, "\nblock: %lum, memory: %luk",
                 static_cast<unsigned long>(options.blockSize >> 20),
                 static_cast<unsigned long>(workingMemory.estimate >> 10));

  uint8_t header[kHeaderLength];
  std::memcpy(header, kSignature, kSignatureLength);
  // Lowest byte first: 4 MiB, 0x00400000, is stored as 00 00 40 00.
  for (int i = 0; i < 4; i++)
    header[kSignatureLength + i] = static_cast<uint8_t>(options.blockSize >> (8 * i));
  header[kHeaderLength - 1] = static_cast<uint8_t>(files.size());
  std::fwrite(header, 1, kHeaderLength, archive);

  int status = 0;
  for (const std::string& name : files) {
    StopIfInterrupted(options.interrupted);
    FileHandle in = OpenInput(name);
    if (!in) {
      if (std::FILE* console = Console())
        std::fprintf(console, "\nCan't open %s", PrintableName(name).c_str());
      putc_unlocked(kFailedFlag, archive);
      // The remaining files are still packed and the archive committed; only the returned status
      // tells of the failure.
      status = kStatusFatal;
      continue;
    }
    PackFile(archive, name, in.get(), options.interrupted);
  }
  StopIfInterrupted(options.interrupted);
  output.Commit();
  return status;
}

}  // namespace

int PackArchive(const std::string& archiveName, const std::vector<std::string>& files,
                const PackOptions& options) {
  return GuardedRun(options.interrupted, [&] { return Pack(archiveName, files, options); });
}

}  // namespace zelk
