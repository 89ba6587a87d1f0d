#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <zelk.h>

#include "archive/archive_format.h"
#include "archive/archive_output.h"
#include "archive/memory_limit.h"
#include "archive/pack_entries.h"
#include "archive/pack_pipeline.h"
#include "archive/run_guard.h"
#include "platform/failures.h"
#include "platform/machine.h"

namespace zelk {
namespace {

// A worker's fixed tables, counted as if it always had its bucket tables.
constexpr size_t kWorkerTables = sizeof(PackWorker) + sizeof(BucketTables);

// Workers beyond the cores buy nothing; beyond half the physical memory
// they would push the machine into swapping.
int WorkerCount(int requested, int32_t blockSize) {
  int count = requested > 0 ? requested : UsableCores();
  uint64_t perWorker = 6 * uint64_t{static_cast<uint32_t>(blockSize)} + kWorkerTables;
  uint64_t affordable = PhysicalMemory() / 2 / perWorker;
  if (affordable > 0 && affordable < static_cast<uint64_t>(count)) count = static_cast<int>(affordable);
  return std::max(count, 1);
}

// Logs of blocks waiting for their turn: room for two more workers' memory,
// the margin that lets workers run ahead of the coder.
size_t LogBytes(size_t workers, int32_t blockSize) {
  if (workers < 2) return 0;
  size_t room = 12 * size_t{static_cast<uint32_t>(blockSize)};
  size_t tables = workers * kWorkerTables;
  return room > tables ? room - tables : 0;
}

// What a run on several workers takes beside their working memory: the log
// pool, and for each thread its stack and the arena that the allocator may
// reserve at its first allocation, with room for the small bookkeeping.
constexpr size_t kPerThread = (8 + 64) << 20;
constexpr size_t kBookkeeping = 4 << 20;

bool RoomBeside(size_t workers, int32_t blockSize) {
  size_t bytes = LogBytes(workers, blockSize) + workers * kPerThread + kBookkeeping;
  void* probe = std::malloc(bytes);  // never touched: it only has to be had
  std::free(probe);
  return probe != nullptr;
}

// As many workers as memory allows, down to one: where the memory beside
// the workers cannot be had (a limit on the address space), one fewer, so
// that a run fails for memory only where it would on one thread.
std::vector<std::unique_ptr<PackWorker>> AffordableWorkers(int count, int32_t blockSize) {
  std::vector<std::unique_ptr<PackWorker>> workers = MakePackWorkers(count, blockSize);
  while (workers.size() > 1 && !RoomBeside(workers.size(), blockSize)) workers.pop_back();
  return workers;
}

}  // namespace

void CheckPackRequest(const std::vector<PackInput>& inputs, const PackOptions& options) {
  if (inputs.size() > static_cast<size_t>(kMaxFiles))
    ThrowTooManyFiles();
  for (const PackInput& input : inputs)
    if (input.name.find('\0') != std::string::npos)
      ThrowNameHoldsZeroByte();
  if (options.blockSize < 1 || options.blockSize > kMaxBlockSize)
    ThrowInvalidRange();
  ThreadsWithin(options.memoryLimit, 1, [&](int w) { return PackMemory(w, options.blockSize); });
}

int PackEntries(std::FILE* archive, const std::vector<PackInput>& inputs,
                const PackOptions& options) {
  int count = ThreadsWithin(options.memoryLimit, WorkerCount(options.threads, options.blockSize),
                            [&](int w) { return PackMemory(w, options.blockSize); });
  std::vector<std::unique_ptr<PackWorker>> workers = AffordableWorkers(count, options.blockSize);
  if (std::FILE* console = options.console)
    std::fprintf(console, "\nblock: %lum, memory: %luk",
                 static_cast<unsigned long>(options.blockSize >> 20),
                 static_cast<unsigned long>(workers[0]->sorter.memory.estimate >> 10));

  uint8_t header[kHeaderLength];
  std::memcpy(header, kSignature, kSignatureLength);
  for (int i = 0; i < 4; i++)
    header[kSignatureLength + i] = static_cast<uint8_t>(options.blockSize >> (8 * i));
  header[kHeaderLength - 1] = static_cast<uint8_t>(inputs.size());
  std::fwrite(header, 1, kHeaderLength, archive);

  PackPipeline pipeline(archive, options, inputs, LogBytes(workers.size(), options.blockSize));
  pipeline.Run(workers);
  StopIfInterrupted(options.interrupted);
  return pipeline.leftOut() ? kStatusFatal : 0;
}

int PackArchive(const std::string& archiveName, const std::vector<std::string>& files,
                const PackOptions& options) {
  return GuardedRun(options.interrupted, [&] {
    std::vector<PackInput> inputs = FileInputs(files);
    CheckPackRequest(inputs, options);
    ArchiveOutput output(archiveName, files);
    int status = PackEntries(output.stream(), inputs, options);
    output.Commit();
    return status;
  });
}

}  // namespace zelk
