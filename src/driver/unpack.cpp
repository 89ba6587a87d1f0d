#include <sys/stat.h>

#include <cstring>
#include <memory>

#include <zelk.h>

#include "coder/block_record.h"
#include "coder/damage.h"
#include "coder/distance_coder.h"
#include "coder/range_coder.h"
#include "driver/archive_format.h"
#include "driver/file_handle.h"
#include "driver/printable_name.h"
#include "driver/restored_file.h"
#include "driver/run_guard.h"
#include "driver/unpack_pipeline.h"
#include "platform/machine.h"
#include "platform/ticks.h"

namespace zelk {
namespace {

// What a run does with the stored entries: restore them, decode them as
// restoring does but write nothing, or learn only their sizes.
enum class Mode { kRestore, kTest, kList };

// Everything one call works with. The pipeline, and with it the memory for
// the blocks, exists only when blocks are restored or tested.
struct Unpacker {
  std::FILE* archive;
  std::FILE* console;
  const volatile std::sig_atomic_t* interrupted;
  int32_t blockSize;
  DistanceCoder models;
  RangeCoder coder;
  std::unique_ptr<UnpackPipeline> pipeline;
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

// Decodes one coded stream to its zero-length block record and returns the
// stored file's size. With rebuild every block goes to the pipeline, to be
// checked as restoring checks it and written to file when file is given;
// without, only what the block lengths need is decoded.
uint64_t DecodeStream(Unpacker& u, bool rebuild, const std::shared_ptr<RestoredFile>& file) {
  ResetCoder(u.coder);
  StartDecoder(u.coder);
  uint64_t size = 0;
  for (;;) {
    StopIfInterrupted(u.interrupted);
    BlockSlot* slot = rebuild ? &u.pipeline->FreeSlot() : nullptr;
    int32_t primary;
    int32_t n = DecodeBlockRecord(u.models, u.coder, slot ? slot->memory.blockStart : nullptr,
                                  u.blockSize, &primary);
    if (n == 0) break;
    size += static_cast<uint64_t>(n);
    if (slot)
      u.pipeline->Restore(*slot, n, primary, file ? file->stream() : nullptr,
                          u.console != nullptr, file);
  }
  if (ReadPastEnd(u.coder)) ThrowDamaged();
  return size;
}

// Restores one stored file, or, without writing, decodes it the same way and
// creates nothing. Returns false when it was refused; its stream is then
// passed over, since only its end shows where the next entry begins. What
// the console shows and the file's renaming into place wait for their turn
// in the pipeline.
bool RestoreEntry(Unpacker& u, const std::string& stored, bool writing,
                  const struct stat& archiveStat, const std::string& directory) {
  std::FILE* console = u.console;
  std::string outName = "_" + stored;
  auto file = std::make_shared<RestoredFile>();
  const char* refusal = nullptr;
  std::string shown;
  if (IsUnsafeName(outName)) {
    refusal = "\nUnsafe name %s";
    shown = stored;
  } else if (writing && !file->Create(directory, outName, archiveStat)) {
    refusal = "\nCan't create %s";
    shown = outName;
  }
  if (refusal) {
    if (console)
      u.pipeline->Then([console, refusal, shown = PrintableName(shown)] {
        std::fprintf(console, refusal, shown.c_str());
      });
    DecodeStream(u, false, nullptr);
    return false;
  }
  auto start = std::make_shared<uint32_t>();
  u.pipeline->Then([console, start, shown = PrintableName(outName)] {
    *start = Ticks();
    if (console) std::fprintf(console, "\n>%s: ", shown.c_str());
  });
  DecodeStream(u, true, writing ? file : nullptr);
  u.pipeline->Then([console, start, file, writing] {
    if (console) std::fprintf(console, "\t%lums", static_cast<unsigned long>(Ticks() - *start));
    if (writing && !file->Close()) throw Failure("\nCan't write output", kStatusFatal);
  });
  return true;
}

// The listing: per entry the size (or "failed") right-aligned, then the name.
constexpr int kSizeColumn = 12;

void ListEntry(std::FILE* console, const ArchiveEntry& entry, std::vector<ArchiveEntry>& listing) {
  if (console) {
    if (entry.failed)
      std::fprintf(console, "\n%*s", kSizeColumn, "failed");
    else
      std::fprintf(console, "\n%*llu %s", kSizeColumn, static_cast<unsigned long long>(entry.size),
                   PrintableName(entry.name).c_str());
  }
  listing.push_back(entry);
}

void ListTotal(std::FILE* console, const std::vector<ArchiveEntry>& listing) {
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

// Reads every entry as mode says; listed entries go to listing. Returns 0,
// or kStatusFatal when some entries were refused.
int ReadEntries(Unpacker& u, int entries, Mode mode, const struct stat& archiveStat,
                const std::string& directory, std::vector<ArchiveEntry>& listing) {
  int status = 0;
  for (int i = 0; i < entries; i++) {
    StopIfInterrupted(u.interrupted);
    int flag = getc_unlocked(u.archive);
    // Fewer entries than the count: the missing files are lost, not empty.
    if (flag == EOF) ThrowDamaged();
    if (flag == kFailedFlag) {
      if (mode == Mode::kList) ListEntry(u.console, {"", 0, true}, listing);
      continue;
    }
    std::string stored = ReadStoredName(u.archive);
    if (mode == Mode::kList)
      ListEntry(u.console, {stored, DecodeStream(u, false, nullptr), false}, listing);
    else if (!RestoreEntry(u, stored, mode == Mode::kRestore, archiveStat, directory))
      status = kStatusFatal;
  }
  // Bytes behind the last counted entry: a damaged count has hidden entries.
  if (getc_unlocked(u.archive) != EOF) ThrowDamaged();
  return status;
}

int ReadArchive(const std::string& archiveName, const UnpackOptions& options, Mode mode,
                std::vector<ArchiveEntry>& listing) {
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

  auto u = std::make_unique<Unpacker>();
  u->archive = archive.get();
  u->console = options.console;
  u->interrupted = options.interrupted;
  u->blockSize = static_cast<int32_t>(blockSize);
  SetCoderStream(u->coder, kUnpack, u->archive);
  if (mode == Mode::kList) {
    int status = ReadEntries(*u, entries, mode, archiveStat, options.directory, listing);
    ListTotal(u->console, listing);
    return status;
  }
  int threads = options.threads > 0 ? options.threads : UsableCores();
  u->pipeline = std::make_unique<UnpackPipeline>(options.console, threads, u->blockSize);
  // A failure while decoding waits for everything queued before it: the
  // files restored before the damage are renamed into place, the rest not.
  std::exception_ptr decoding;
  int status = 0;
  try {
    status = ReadEntries(*u, entries, mode, archiveStat, options.directory, listing);
  } catch (...) {
    decoding = std::current_exception();
  }
  u->pipeline->Finish(decoding);
  return status;
}

}  // namespace

int UnpackArchive(const std::string& archiveName, const UnpackOptions& options) {
  std::vector<ArchiveEntry> unused;
  return GuardedRun(options.interrupted,
                    [&] { return ReadArchive(archiveName, options, Mode::kRestore, unused); });
}

int TestArchive(const std::string& archiveName, const UnpackOptions& options) {
  std::vector<ArchiveEntry> unused;
  return GuardedRun(options.interrupted,
                    [&] { return ReadArchive(archiveName, options, Mode::kTest, unused); });
}

std::vector<ArchiveEntry> ListArchive(const std::string& archiveName,
                                      const UnpackOptions& options) {
  std::vector<ArchiveEntry> listing;
  GuardedRun(options.interrupted,
             [&] { return ReadArchive(archiveName, options, Mode::kList, listing); });
  return listing;
}

}  // namespace zelk
