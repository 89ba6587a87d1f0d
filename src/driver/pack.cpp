#include <sys/stat.h>

#include <cstring>

#include <zelk.h>

#include "driver/archive_format.h"
#include "driver/file_handle.h"
#include "driver/pack_pipeline.h"
#include "platform/machine.h"

namespace zelk {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An input that is the archive would be emptied by opening the archive, or,
// named though it did not exist, read while the archive grows.
void RefuseArchiveAmongInputs(const struct stat& archiveStat, const std::vector<std::string>& files) {
  for (const std::string& name : files) {
    struct stat inputStat;
    if (stat(name.c_str(), &inputStat) == 0 && SameFile(archiveStat, inputStat))
      throw Failure("\nArchive is also an input", kStatusFatal);
  }
}

// Workers beyond the cores buy nothing; beyond half the physical memory
// they would push the machine into swapping.
int WorkerCount(int requested, int32_t blockSize) {
  int count = requested > 0 ? requested : UsableCores();
  uint64_t perWorker = 6 * uint64_t{static_cast<uint32_t>(blockSize)} + sizeof(PackWorker);
  uint64_t affordable = PhysicalMemory() / 2 / perWorker;
  if (affordable > 0 && affordable < static_cast<uint64_t>(count)) count = static_cast<int>(affordable);
  return std::max(count, 1);
}

}  // namespace

int PackArchive(const std::string& archiveName, const std::vector<std::string>& files,
                const PackOptions& options) {
  if (files.size() > static_cast<size_t>(kMaxFiles))
    throw Failure("\nToo many files", kStatusUsage);
  if (options.blockSize < 1 || options.blockSize > kMaxBlockSize)
    throw Failure("\nInvalid range", kStatusUsage);
  struct stat archiveStat;
  if (stat(archiveName.c_str(), &archiveStat) == 0) RefuseArchiveAmongInputs(archiveStat, files);

  FileHandle archive(std::fopen(archiveName.c_str(), "wb"));
  if (!archive) throw Failure("\nCan't open output", kStatusFatal);
  std::setvbuf(archive.get(), nullptr, _IOFBF, kStreamBuffer);
  if (fstat(fileno(archive.get()), &archiveStat) != 0)
    throw Failure("\nCan't open output", kStatusFatal);
  RefuseArchiveAmongInputs(archiveStat, files);
  std::vector<std::unique_ptr<PackWorker>> workers =
      MakePackWorkers(WorkerCount(options.threads, options.blockSize), options.blockSize);
  if (std::FILE* console = options.console)
    std::fprintf(console, "\nblock: %lum, memory: %luk",
                 static_cast<unsigned long>(options.blockSize >> 20),
                 static_cast<unsigned long>(workers[0]->sorter.memory.estimate >> 10));

  uint8_t header[kHeaderLength];
  std::memcpy(header, kSignature, kSignatureLength);
  for (int i = 0; i < 4; i++)
    header[kSignatureLength + i] = static_cast<uint8_t>(options.blockSize >> (8 * i));
  header[kHeaderLength - 1] = static_cast<uint8_t>(files.size());
  std::fwrite(header, 1, kHeaderLength, archive.get());

  // Logs of blocks waiting for their turn: room for two more workers'
  // memory, the margin that lets workers run ahead of the coder.
  size_t logBytes = 0;
  if (workers.size() > 1) {
    size_t room = 12 * size_t{static_cast<uint32_t>(options.blockSize)};
    size_t tables = workers.size() * sizeof(PackWorker);
    logBytes = room > tables ? room - tables : 0;
  }
  PackPipeline(archive.get(), options.console, files, options.blockSize, logBytes).Run(workers);
  if (!CloseWritten(archive)) throw Failure("\nCan't write output", kStatusFatal);
  return 0;
}

}  // namespace zelk
