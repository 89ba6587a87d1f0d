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
#include "driver/restored_file.h"
#include "driver/run_guard.h"
#include "platform/ticks.h"
#include "platform/working_memory.h"
#include "transform/inverse_transform.h"

namespace zelk {
namespace {

// Everything one unpacking call works with.
struct Unpacker {
  std::FILE* archive;
  std::FILE* console;
  const volatile std::sig_atomic_t* interrupted;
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

// Decodes one coded stream to its zero-length block, writing the restored
// bytes to out unless it is null; an entry decoded without writing shows no
// progress characters.
void DecodeStream(Unpacker& u, std::FILE* out) {
  ResetCoder(u.coder);
  StartDecoder(u.coder);
  uint8_t* block = u.memory.blockStart;
  for (;;) {
    int32_t primary;
    int32_t n = DecodeBlockRecord(u.models, u.coder, block, u.memory.blockSize, &primary);
    if (n == 0) break;
    if (out && u.console) std::fputc('H', u.console);
    InvertTransform(block, n, primary, u.memory.suffixArray, u.tables);
    if (out) std::fwrite(block, 1, static_cast<size_t>(n), out);
    CheckBetweenBlocks(out, u.interrupted);
  }
  if (ReadPastEnd(u.coder)) ThrowDamaged();
}

// Restores one stored file. Returns false when it could not be written; the
// stream is then decoded all the same, since only its end shows where the
// next entry begins.
bool RestoreEntry(Unpacker& u, const struct stat& archiveStat, const std::string& directory) {
  std::FILE* console = u.console;
  std::string stored = ReadStoredName(u.archive);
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
    DecodeStream(u, nullptr);
    return false;
  }
  uint32_t start = Ticks();
  if (console) std::fprintf(console, "\n>%s: ", PrintableName(outName).c_str());
  DecodeStream(u, file.stream());
  if (console) std::fprintf(console, "\t%lums", static_cast<unsigned long>(Ticks() - start));
  if (!file.Close()) throw Failure(FailureKind::kCannotWrite, "\nCan't write output", kStatusFatal);
  return true;
}

int Unpack(const std::string& archiveName, const UnpackOptions& options) {
  FileHandle archive(std::fopen(archiveName.c_str(), "rb"));
  if (!archive) throw Failure(FailureKind::kCannotOpen, "\nCan't open input", kStatusFatal);
  std::setvbuf(archive.get(), nullptr, _IOFBF, kStreamBuffer);
  struct stat archiveStat;
  if (fstat(fileno(archive.get()), &archiveStat) != 0)
    throw Failure(FailureKind::kCannotOpen, "\nCan't open input", kStatusFatal);

  uint8_t header[kHeaderLength];
  size_t got = std::fread(header, 1, kHeaderLength, archive.get());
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
  u.archive = archive.get();
  u.console = options.console;
  u.interrupted = options.interrupted;
  InitMemory(u.memory, static_cast<int32_t>(blockSize));
  SetCoderStream(u.coder, kUnpack, u.archive);
  int status = 0;
  for (int i = 0; i < entries; i++) {
    StopIfInterrupted(options.interrupted);
    int flag = getc_unlocked(archive.get());
    // Fewer entries than the count: the missing files are lost, not empty.
    if (flag == EOF) ThrowDamaged();
    if (flag == kFailedFlag) continue;
    if (!RestoreEntry(u, archiveStat, options.directory)) status = kStatusFatal;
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
