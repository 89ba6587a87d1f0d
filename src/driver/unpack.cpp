#include <sys/stat.h>

#include <cstring>

#include <zelk.h>

#include "coder/damage.h"
#include "coder/range_coder.h"
#include "driver/archive_format.h"
#include "driver/file_handle.h"
#include "driver/platform.h"
#include "driver/restored_file.h"
#include "driver/working_memory.h"
#include "transform/inverse_transform.h"

namespace zelk {
namespace {

// What a run does with the stored entries: restore them, decode them as
// restoring does but write nothing, or learn only their sizes.
enum class Mode { kRestore, kTest, kList };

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

// Decodes one coded stream to its zero-length block and returns the stored
// file's size. With rebuild every block is checked as restoring checks it,
// and restored into out when out is given; without, only what the block
// lengths need is decoded.
uint64_t DecodeStream(bool rebuild, std::FILE* out) {
  ResetCoder();
  uint64_t size = 0;
  for (int32_t n; (n = rebuild ? DecodeBlock(workingMemory.blockStart, out) : SkipBlock()) > 0;)
    size += static_cast<uint64_t>(n);
  if (rangeCoder.pastEnd) ThrowDamaged();
  return size;
}

// Restores one stored file, or, without writing, decodes it the same way and
// creates nothing. Returns false when it was refused; its stream is then
// passed over, since only its end shows where the next entry begins.
bool RestoreEntry(const std::string& stored, bool writing, const struct stat& archiveStat,
                  const std::string& directory) {
  std::FILE* console = Console();
  std::string outName = "_" + stored;
  RestoredFile file;
  const char* refusal = nullptr;
  std::string shown;
  if (IsUnsafeName(stored)) {
    refusal = "\nUnsafe name %s";
    shown = stored;
  } else if (writing && !file.Create(directory, outName, archiveStat)) {
    refusal = "\nCan't create %s";
    shown = outName;
  }
  if (refusal) {
    if (console) std::fprintf(console, refusal, PrintableName(shown).c_str());
    DecodeStream(false, nullptr);
    return false;
  }
  uint32_t start = Ticks();
  if (console) std::fprintf(console, "\n>%s: ", PrintableName(outName).c_str());
  try {
    DecodeStream(true, file.stream());
  } catch (...) {
    if (writing) file.Remove();
    throw;
  }
  if (console) std::fprintf(console, "\t%lums", static_cast<unsigned long>(Ticks() - start));
  if (writing && !file.Close()) {
    file.Remove();
    throw Failure("\nCan't write output", kStatusFatal);
  }
  return true;
}

// The listing: per entry the size (or "failed") right-aligned, then the name.
constexpr int kSizeColumn = 12;

void ListEntry(const ArchiveEntry& entry, std::vector<ArchiveEntry>& listing) {
  if (std::FILE* console = Console()) {
    if (entry.failed)
      std::fprintf(console, "\n%*s", kSizeColumn, "failed");
    else
      std::fprintf(console, "\n%*llu %s", kSizeColumn, static_cast<unsigned long long>(entry.size),
                   PrintableName(entry.name).c_str());
  }
  listing.push_back(entry);
}

void ListTotal(const std::vector<ArchiveEntry>& listing) {
  std::FILE* console = Console();
  if (!console) return;
  uint64_t total = 0;
  int failed = 0;
  for (const ArchiveEntry& e : listing) {
    total += e.size;
    failed += e.failed ? 1 : 0;
  }
  int files = static_cast<int>(listing.size()) - failed;
  std::fprintf(console, "\n%*llu total, %d file%s", kSizeColumn,
               static_cast<unsigned long long>(total), files, files == 1 ? "" : "s");
  if (failed > 0) std::fprintf(console, ", %d failed", failed);
}

// Reads the archive front to back and restores, tests or lists every entry
// as mode says; listed entries go to listing. Returns 0, or kStatusFatal
// when some entries were refused.
int ReadArchive(const std::string& archiveName, const UnpackOptions& options, Mode mode,
                std::vector<ArchiveEntry>& listing) {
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
    int flag = getc_unlocked(archive.get());
    // Fewer entries than the count: the missing files are lost, not empty.
    if (flag == EOF) ThrowDamaged();
    if (flag == kFailedFlag) {
      if (mode == Mode::kList) ListEntry({"", 0, true}, listing);
      continue;
    }
    std::string stored = ReadStoredName(archive.get());
    if (mode == Mode::kList)
      ListEntry({stored, DecodeStream(false, nullptr), false}, listing);
    else if (!RestoreEntry(stored, mode == Mode::kRestore, archiveStat, options.directory))
      status = kStatusFatal;
  }
  // Bytes behind the last counted entry: a damaged count has hidden entries.
  if (getc_unlocked(archive.get()) != EOF) ThrowDamaged();
  if (mode == Mode::kList) ListTotal(listing);
  return status;
}

}  // namespace

int UnpackArchive(const std::string& archiveName, const UnpackOptions& options) {
  std::vector<ArchiveEntry> unused;
  return ReadArchive(archiveName, options, Mode::kRestore, unused);
}

int TestArchive(const std::string& archiveName, const UnpackOptions& options) {
  std::vector<ArchiveEntry> unused;
  return ReadArchive(archiveName, options, Mode::kTest, unused);
}

std::vector<ArchiveEntry> ListArchive(const std::string& archiveName,
                                      const UnpackOptions& options) {
  std::vector<ArchiveEntry> listing;
  ReadArchive(archiveName, options, Mode::kList, listing);
  return listing;
}

}  // namespace zelk
