#include <sys/stat.h>

#include <cstring>

#include <zelk.h>

#include "coder/damage.h"
#include "coder/range_coder.h"
#include "driver/archive_format.h"
#include "driver/file_handle.h"
#include "driver/platform.h"
#include "driver/printable_name.h"
#include "driver/restored_file.h"
#include "driver/run_guard.h"
#include "driver/working_memory.h"
#include "transform/inverse_transform.h"

namespace zelk {
namespace {

// An entry decoded without writing shows no progress characters.
class ConsoleMute {
 public:
  ConsoleMute() : saved_(Console()) { SetConsole(nullptr); }
  ~ConsoleMute() { SetConsole(saved_); }

 private:
  std::FILE* saved_;
};

// The stored name runs up to its zero byte; an archive that ends inside it
// is damaged.
std::string ReadStoredName(std::FILE* archive) {
  std::string name;
  for (int c; (c = getc_unlocked(archive)) != 0;) {
    if (c == EOF) ThrowDamaged();
    name.push_back(static_cast<char>(c));
  }
  return name;
}

// Decodes one coded stream to its zero-length block, writing the restored
// bytes to out unless it is null.
void DecodeStream(std::FILE* out, const volatile std::sig_atomic_t* interrupted) {
  ResetCoder();
  while (DecodeBlock(workingMemory.blockStart, out) > 0) CheckBetweenBlocks(out, interrupted);
  if (rangeCoder.pastEnd) ThrowDamaged();
}

// Restores one stored file. Returns false when it could not be written; the
// stream is then decoded all the same, since only its end shows where the
// next entry begins.
bool RestoreEntry(std::FILE* archive, const struct stat& archiveStat,
                  const std::string& directory, const volatile std::sig_atomic_t* interrupted) {
  std::FILE* console = Console();
  std::string stored = ReadStoredName(archive);
  std::string outName = "_" + stored;
  RestoredFile file;
  const char* refusal = nullptr;
  std::string shown;
  if (IsUnsafeName(outName)) {
    refusal = "\nUnsafe name %s";
    shown = stored;
  } else if (!file.Create(directory, outName, archiveStat)) {
    refusal = "\nCan't create %s";
    shown = outName;
  }
  if (refusal) {
    if (console) std::fprintf(console, refusal, PrintableName(shown).c_str());
    ConsoleMute mute;
    DecodeStream(nullptr, interrupted);
    return false;
  }
  uint32_t start = Ticks();
  if (console) std::fprintf(console, "\n>%s: ", PrintableName(outName).c_str());
  DecodeStream(file.stream(), interrupted);
  if (console) std::fprintf(console, "\t%lums", static_cast<unsigned long>(Ticks() - start));
  if (!file.Close()) throw Failure("\nCan't write output", kStatusFatal);
  return true;
}

int Unpack(const std::string& archiveName, const UnpackOptions& options) {
  SetConsole(options.console);
  FileHandle archive(std::fopen(archiveName.c_str(), "rb"));
  if (!archive) throw Failure("\nCan't open input", kStatusFatal);
  std::setvbuf(archive.get(), nullptr, _IOFBF, kStreamBuffer);
  struct stat archiveStat;
  if (fstat(fileno(archive.get()), &archiveStat) != 0)
    throw Failure("\nCan't open input", kStatusFatal);

  uint8_t header[kHeaderLength];
  size_t got = std::fread(header, 1, kHeaderLength, archive.get());
  if (got < kSignatureLength || std::memcmp(header, kSignature, kSignatureLength) != 0)
    throw Failure("\nInvalid signature", kStatusFatal);
  if (got < kHeaderLength) ThrowDamaged();
  uint32_t blockSize = 0;
  for (int i = 0; i < 4; i++) blockSize |= uint32_t{header[kSignatureLength + i]} << (8 * i);
  if (blockSize < 1 || blockSize > static_cast<uint32_t>(kMaxBlockSize)) ThrowDamaged();
  int entries = header[kHeaderLength - 1];

  MemoryRelease release;
  InitMemory(kUnpack, archive.get(), static_cast<int32_t>(blockSize));
  int status = 0;
  for (int i = 0; i < entries; i++) {
    StopIfInterrupted(options.interrupted);
    int flag = getc_unlocked(archive.get());
    // Fewer entries than the count: the missing files are lost, not empty.
    if (flag == EOF) ThrowDamaged();
    if (flag == kFailedFlag) continue;
    if (!RestoreEntry(archive.get(), archiveStat, options.directory, options.interrupted))
      status = kStatusFatal;
  }
  // Bytes behind the last counted entry: a damaged count has hidden entries.
  if (getc_unlocked(archive.get()) != EOF) ThrowDamaged();
  return status;
}

}  // namespace

int UnpackArchive(const std::string& archiveName, const UnpackOptions& options) {
  return GuardedRun(options.interrupted, [&] { return Unpack(archiveName, options); });
}

}  // namespace zelk
