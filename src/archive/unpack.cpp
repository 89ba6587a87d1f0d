#include <algorithm>
#include <cstring>
#include <memory>

#include <zelk.h>

#include "coder/block_record.h"
#include "coder/distance_coder.h"
#include "coder/range_coder.h"
#include "archive/archive_format.h"
#include "archive/memory_limit.h"
#include "platform/failures.h"
#include "platform/file_handle.h"
#include "archive/printable_name.h"
#include "archive/restored_files.h"
#include "archive/run_guard.h"
#include "archive/unpack_pipeline.h"
#include "archive/unpack_target.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/safe_name.h"
#include "platform/ticks.h"

namespace zelk {
namespace {

// What a run does with the stored entries: restore them into a target,
// decode them as restoring does but write nothing, or learn only their
// sizes.
enum class Mode { kRestore, kTest, kList };

// Everything one call works with. The pipeline, and with it the memory for
// the blocks, exists only when blocks are restored or tested.
struct Unpacker {
  const UnpackOptions* options;
  Mode mode;
  UnpackTarget* target;  // kRestore and kTest
  int32_t blockSize;
  DistanceCoder models;
  RangeCoder coder;
  std::unique_ptr<UnpackPipeline> pipeline;
  bool passedOver = false;  // set in the pipeline's turns, read after it ends
};

// One stored entry as the pipeline's turns see it.
struct Entry {
  std::string stored;
  std::string shown;
  bool passedOver = false;
  uint32_t start = 0;
  uint64_t done = 0;
};

// Threads beyond the cores buy nothing; beyond half the physical memory
// (each one more takes a block and the inverse transform's links, 5 times
// the block size) they would push the machine into swapping.
int ThreadCount(int requested, int32_t blockSize) {
  int count = requested > 0 ? requested : UsableCores();
  uint64_t perThread = 5 * uint64_t{static_cast<uint32_t>(blockSize)} + sizeof(InverseTables) +
                       kMaxInverseTableBytes;
  uint64_t affordable = PhysicalMemory() / 2 / perThread;
  if (affordable > 0 && affordable < static_cast<uint64_t>(count)) count = static_cast<int>(affordable);
  return std::max(count, 1);
}

// The stored name runs up to its zero byte; an archive that ends inside it
// is damaged.
std::string ReadStoredName(RangeCoder& coder) {
  std::string name;
  for (int c; (c = TakeArchiveByte(coder)) != 0;) {
    if (c == EOF) ThrowDamaged();
    name.push_back(static_cast<char>(c));
  }
  return name;
}

// Testing: entries go nowhere; a name that restoring would refuse as unsafe
// is refused alike, as the console shows it.
class NoTarget : public UnpackTarget {
 public:
  explicit NoTarget(std::FILE* console) : console_(console) {}
  bool PassesOver(const std::string& stored) const override {
    return IsUnsafeStoredName(stored);
  }
  std::optional<std::string> Begin(const std::string& stored) override {
    if (!PassesOver(stored)) return "_" + stored;
    if (console_) std::fputs(FailureOf(fixed::kUnsafeName, PrintableName(stored)).what(), console_);
    return std::nullopt;
  }
  bool Write(const uint8_t*, size_t) override { return true; }
  bool End() override { return true; }

 private:
  std::FILE* console_;
};

// Decodes one coded stream to its zero-length block record and returns the
// stored file's size. With entry, every block goes to the pipeline, to be
// restored (or, testing, checked) and handed to the target in its turn;
// without, only what the block lengths need is decoded.
uint64_t DecodeStream(Unpacker& u, const std::shared_ptr<Entry>& entry) {
  ResetCoder(u.coder);
  StartDecoder(u.coder);
  uint64_t size = 0;
  std::FILE* console = u.options->console;
  for (;;) {
    StopIfInterrupted(u.options->interrupted);
    BlockSlot* slot = entry ? &u.pipeline->FreeSlot() : nullptr;
    int32_t primary;
    int32_t n = DecodeBlockRecord(u.models, u.coder, slot ? slot->block.get() : nullptr,
                                  u.blockSize, &primary);
    if (n == 0) break;
    size += static_cast<uint64_t>(n);
    if (!slot) continue;
    Unpacker* run = &u;
    u.pipeline->Restore(
        *slot, n, primary, u.mode == Mode::kRestore,
        [entry, console] {
          if (!entry->passedOver && console) std::fputc('H', console);
        },
        [entry, run](const uint8_t* bytes, size_t count) {
          if (entry->passedOver) return;
          if (!run->target->Write(bytes, count)) ThrowCantWrite();
          entry->done += count;
          if (run->options->progress) run->options->progress(entry->stored, entry->done, 0);
          StopIfInterrupted(run->options->interrupted);
        });
  }
  if (ReadPastEnd(u.coder)) ThrowDamaged();
  return size;
}

// Restores (or tests) one stored entry. What the console shows and what
// reaches the target wait for their turn in the pipeline, so the decoding
// of the next entries goes on meanwhile. An entry that the target passes
// over is decoded all the same, since only its stream's end shows where the
// next entry begins; when the target knows that it will, without restoring.
void RestoreEntry(Unpacker& u, const std::string& stored) {
  std::FILE* console = u.options->console;
  UnpackTarget* target = u.target;
  Unpacker* run = &u;
  auto entry = std::make_shared<Entry>();
  entry->stored = stored;
  bool restore = !target->PassesOver(stored);
  u.pipeline->Then([entry, target, console, run] {
    std::optional<std::string> shown = target->Begin(entry->stored);
    if (!shown) {
      entry->passedOver = true;
      run->passedOver = true;
      return;
    }
    entry->start = Ticks();
    if (console) std::fprintf(console, "\n>%s: ", PrintableName(*shown).c_str());
  });
  DecodeStream(u, restore ? entry : nullptr);
  if (!restore) return;
  u.pipeline->Then([entry, target, console, run] {
    if (entry->passedOver) return;
    if (console)
      std::fprintf(console, "\t%lums", static_cast<unsigned long>(Ticks() - entry->start));
    if (run->mode != Mode::kRestore) return;
    if (!target->End()) ThrowCantWrite();
    if (run->options->progress) run->options->progress(entry->stored, entry->done, 0);
  });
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

// Reads every entry as the mode says; listed entries go to listing.
void ReadEntries(Unpacker& u, int entries, std::vector<ArchiveEntry>* listing) {
  for (int i = 0; i < entries; i++) {
    StopIfInterrupted(u.options->interrupted);
    int flag = TakeArchiveByte(u.coder);
    // Fewer entries than the count: the missing files are lost, not empty.
    if (flag == EOF) ThrowDamaged();
    if (flag == kFailedFlag) {
      if (u.mode == Mode::kList) ListEntry(u.options->console, {"", 0, true}, *listing);
      if (u.target) u.pipeline->Then([target = u.target] { target->AddFailed(); });
      continue;
    }
    std::string stored = ReadStoredName(u.coder);
    if (u.mode == Mode::kList)
      ListEntry(u.options->console, {stored, DecodeStream(u, nullptr), false}, *listing);
    else
      RestoreEntry(u, stored);
  }
  // Bytes behind the last counted entry: a damaged count has hidden entries.
  if (TakeArchiveByte(u.coder) != EOF) ThrowDamaged();
}

// Reads the archive from its first byte as the mode says. Returns 0, or
// kStatusFatal when entries were passed over.
int ReadArchive(std::FILE* archive, Mode mode, UnpackTarget* target, const UnpackOptions& options,
                std::vector<ArchiveEntry>* listing) {
  uint8_t header[kHeaderLength];
  size_t got = std::fread(header, 1, kHeaderLength, archive);
  if (got < kSignatureLength || std::memcmp(header, kSignature, kSignatureLength) != 0)
    ThrowInvalidSignature();
  if (got < kHeaderLength) ThrowDamaged();
  uint32_t blockSize = 0;
  for (int i = 0; i < 4; i++) blockSize |= uint32_t{header[kSignatureLength + i]} << (8 * i);
  if (blockSize < 1 || blockSize > static_cast<uint32_t>(kMaxBlockSize)) ThrowDamaged();
  int entries = header[kHeaderLength - 1];
  int threads = ThreadsWithin(
      options.memoryLimit, ThreadCount(options.threads, static_cast<int32_t>(blockSize)),
      [&](int t) { return UnpackMemory(t, static_cast<int32_t>(blockSize)); });

  auto u = std::make_unique<Unpacker>();
  u->options = &options;
  u->mode = mode;
  u->target = target;
  u->blockSize = static_cast<int32_t>(blockSize);
  u->models.interrupted = options.interrupted;
  SetCoderStream(u->coder, kUnpack, archive);
  if (mode == Mode::kList) {
    ReadEntries(*u, entries, listing);
    ListTotal(options.console, *listing);
    return 0;
  }
  u->pipeline = std::make_unique<UnpackPipeline>(threads, u->blockSize, options.interrupted);
  // A failure while decoding waits for everything queued before it: the
  // files restored before the damage are renamed into place, the rest not.
  std::exception_ptr decoding;
  try {
    ReadEntries(*u, entries, listing);
  } catch (...) {
    decoding = std::current_exception();
  }
  u->pipeline->Finish(decoding);
  return u->passedOver ? kStatusFatal : 0;
}

FileHandle OpenArchive(const std::string& name, FileInfo& archiveInfo) {
  FileHandle archive(OpenFile(name, "rb"));
  if (!archive || !InspectOpen(archive.get(), archiveInfo)) ThrowCantOpenInput();
  return archive;
}

// Restored files go below the directory: without it every entry would be
// refused on its own, and the folder that is missing never named.
void RequireDirectory(const std::string& directory) {
  FileInfo info;
  if (!Inspect(directory, true, info) || info.kind != FileKind::kDirectory)
    ThrowNoSuchDirectory(PrintableName(directory));
}

}  // namespace

int UnpackEntries(std::FILE* archive, UnpackTarget& target, const UnpackOptions& options) {
  return ReadArchive(archive, Mode::kRestore, &target, options, nullptr);
}

int UnpackArchive(const std::string& archiveName, const UnpackOptions& options) {
  return GuardedRun(options.interrupted, [&] {
    FileInfo archiveInfo;
    FileHandle archive = OpenArchive(archiveName, archiveInfo);
    RequireDirectory(options.directory);
    RestoredFiles target(options, archiveInfo);
    return UnpackEntries(archive.get(), target, options);
  });
}

int TestArchive(const std::string& archiveName, const UnpackOptions& options) {
  return GuardedRun(options.interrupted, [&] {
    FileInfo archiveInfo;
    FileHandle archive = OpenArchive(archiveName, archiveInfo);
    NoTarget target(options.console);
    return ReadArchive(archive.get(), Mode::kTest, &target, options, nullptr);
  });
}

std::vector<ArchiveEntry> ListArchive(const std::string& archiveName,
                                      const UnpackOptions& options) {
  std::vector<ArchiveEntry> listing;
  GuardedRun(options.interrupted, [&] {
    FileInfo archiveInfo;
    FileHandle archive = OpenArchive(archiveName, archiveInfo);
    return ReadArchive(archive.get(), Mode::kList, nullptr, options, &listing);
  });
  return listing;
}

}  // namespace zelk
