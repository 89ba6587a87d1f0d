// Fuzz target: arbitrary bytes packed and unpacked must come back identical,
// and packing them from memory must give the same archive as from files.
// The first byte chooses the block size (1 to 64 KiB by its low six bits, so
// that fuzz-sized inputs span several blocks) and the number of packing
// threads (1 to 4 by its top two bits, rather than one per core: the input
// alone decides the run), the second where the rest is cut into the two
// files of the archive, so that entries follow each other in one stream of
// archive bytes.
#include <string>

#include <zelk.h>

#include "fuzz/sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelk::fuzz;
  if (size < 2) return -1;
  const Sandbox& sandbox = EnteredSandbox();
  zelk::PackOptions packOptions;
  packOptions.blockSize = 1024 * (1 + data[0] % 64);
  packOptions.threads = 1 + data[0] / 64;
  size_t cut = (size - 2) * data[1] / 255;
  Bytes first(data + 2, data + 2 + cut);
  Bytes second(data + 2 + cut, data + size);
  sandbox.Write("a", first);
  sandbox.Write("b", second);

  try {
    zelk::PackArchive(sandbox.archive(), {"a", "b"}, packOptions);
    std::string inMemory = zelk::PackToMemory(
        {zelk::MemorySource("a", first.data(), first.size()),
         zelk::MemorySource("b", second.data(), second.size())},
        packOptions);
    if (inMemory != sandbox.Read("archive.zk")) Fault("packing from memory gave another archive");
    zelk::UnpackOptions unpackOptions;
    unpackOptions.directory = sandbox.scratch();
    if (zelk::UnpackArchive(sandbox.archive(), unpackOptions) != 0) Fault("unpacking failed");
  } catch (const zelk::Failure& failure) {
    Fault(std::string("failure") + failure.what());
  }
  std::map<std::string, std::string> restored = sandbox.Restored();
  std::map<std::string, std::string> expected = {{"_a", std::string(first.begin(), first.end())},
                                                 {"_b", std::string(second.begin(), second.end())}};
  if (restored != expected) Fault("the restored files differ from the packed ones");
  sandbox.ClearScratch();
  return 0;
}
