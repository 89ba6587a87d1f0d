#include <sys/stat.h>

#include <cstring>

#include <zelk.h>

#include <memory>

#include "coder/block_record.h"
#include "coder/damage.h"
#include "coder/distance_coder.h"
#include "coder/range_coder.h"
#include "driver/archive_format.h"
#include "driver/file_handle.h"
#include "driver/printable_name.h"
#include "driver/restored_files.h"
#include "driver/run_guard.h"
#include "driver/unpack_target.h"
#include "platform/ticks.h"
#include "platform/working_memory.h"
#include "transform/inverse_transform.h"

namespace zelk {
namespace {

// Everything one unpacking call works with.
struct Unpacker {
  std::FILE* archive;
  const UnpackOptions* options;
  WorkingMemory memory;
  DistanceCoder models;
  RangeCoder coder;
  InverseTables tables;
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

[[noreturn]] void ThrowCantWrite() {
  throw Failure(FailureKind::kCannotWrite, "\nCan't write output", kStatusFatal);
}

// Decodes one coded stream to its zero-length block, writing the restored
// bytes to out unless it is null; an entry decoded without writing shows no
// progress characters and reports no progress.
void DecodeStream(Unpacker& u, const std::string& stored, UnpackTarget* out) {
  const UnpackOptions& options = *u.options;
  ResetCoder(u.coder);
  StartDecoder(u.coder);
  uint8_t* block = u.memory.blockStart;
  uint64_t done = 0;
  for (;;) {
    int32_t primary;
    int32_t n = DecodeBlockRecord(u.models, u.coder, block, u.memory.blockSize, &primary);
    if (n == 0) break;
    if (out && options.console) std::fputc('H', options.console);
    InvertTransform(block, n, primary, u.memory.suffixArray, u.tables);
    if (out) {
      if (!out->Write(block, static_cast<size_t>(n))) ThrowCantWrite();
      done += static_cast<uint64_t>(n);
      if (options.progress) options.progress(stored, done, 0);
    }
    StopIfInterrupted(options.interrupted);
  }
  if (ReadPastEnd(u.coder)) ThrowDamaged();
  if (out && options.progress) options.progress(stored, done, 0);
}

// Restores one stored entry. Returns false when the target passed it over;
// the stream is then decoded all the same, since only its end shows where
// the next entry begins.
bool RestoreEntry(Unpacker& u, UnpackTarget& target) {
  std::FILE* console = u.options->console;
  std::string stored = ReadStoredName(u.archive);
  std::optional<std::string> shown = target.Begin(stored);
  if (!shown) {
    DecodeStream(u, stored, nullptr);
    return false;
  }
  uint32_t start = Ticks();
  if (console) std::fprintf(console, "\n>%s: ", PrintableName(*shown).c_str());
  DecodeStream(u, stored, &target);
  if (console) std::fprintf(console, "\t%lums", static_cast<unsigned long>(Ticks() - start));
  if (!target.End()) ThrowCantWrite();
  return true;
}

int Unpack(const std::string& archiveName, const UnpackOptions& options) {
  FileHandle archive(std::fopen(archiveName.c_str(), "rb"));
  if (!archive) throw Failure(FailureKind::kCannotOpen, "\nCan't open input", kStatusFatal);
  std::setvbuf(archive.get(), nullptr, _IOFBF, kStreamBuffer);
  struct stat archiveStat;
  if (fstat(fileno(archive.get()), &archiveStat) != 0)
    throw Failure(FailureKind::kCannotOpen, "\nCan't open input", kStatusFatal);
  RestoredFiles target(options, archiveStat);
  return UnpackEntries(archive.get(), target, options);
}

}  // namespace

int UnpackEntries(std::FILE* archive, UnpackTarget& target, const UnpackOptions& options) {
  uint8_t header[kHeaderLength];
  size_t got = std::fread(header, 1, kHeaderLength, archive);
  if (got < kSignatureLength || std::memcmp(header, kSignature, kSignatureLength) != 0)
    throw Failure(FailureKind::kInvalidSignature, "\nInvalid signature", kStatusFatal);
  if (got < kHeaderLength) ThrowDamaged();
  uint32_t blockSize = 0;
  for (int i = 0; i < 4; i++) blockSize |= uint32_t{header[kSignatureLength + i]} << (8 * i);
  if (blockSize < 1 || blockSize > static_cast<uint32_t>(kMaxBlockSize)) ThrowDamaged();
  int entries = header[kHeaderLength - 1];

  // Default-initialised: the tables are written before they are read.
  std::unique_ptr<Unpacker> unpacker(new Unpacker);
  Unpacker& u = *unpacker;
  u.archive = archive;
  u.options = &options;
  InitMemory(u.memory, static_cast<int32_t>(blockSize));
  SetCoderStream(u.coder, kUnpack, u.archive);
  int status = 0;
  for (int i = 0; i < entries; i++) {
    StopIfInterrupted(options.interrupted);
    int flag = getc_unlocked(archive);
    // Fewer entries than the count: the missing files are lost, not empty.
    if (flag == EOF) ThrowDamaged();
    if (flag == kFailedFlag)
      target.AddFailed();
    else if (!RestoreEntry(u, target))
      status = kStatusFatal;
  }
  // Bytes behind the last counted entry: a damaged count has hidden entries.
  if (getc_unlocked(archive) != EOF) ThrowDamaged();
  return status;
}

int UnpackArchive(const std::string& archiveName, const UnpackOptions& options) {
  return GuardedRun(options.interrupted, [&] { return Unpack(archiveName, options); });
}

}  // namespace zelk
