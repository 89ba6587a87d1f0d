// Fuzz target: arbitrary bytes packed and unpacked must come back identical.
// Every input is packed into memory and unpacked from it; one in
// kThroughFilesShare (RunsCostlyChecks) also goes through files: packing the
// files must give the same archive as packing from memory, and unpacking it
// into the sandbox the same files. The file names are always "a" and "b",
// so what the files add is the file streams around the same codec, and a
// small share of the inputs finds their faults. The first byte chooses the
// block size (the input cut into 1 to 8 blocks by its low three bits, at
// least 64 bytes each) and the number of packing and unpacking threads (one,
// or 2 to 4 for the eighth of its values from 0xE0 up: starting a thread
// costs as much as packing and unpacking a short input; rather than one per
// core: the input alone decides the run), the second where the rest is cut
// into the two entries of the archive, so that entries follow each other in
// one stream of archive bytes.
#include <algorithm>
#include <string>

#include <zelk.h>

#include "fuzz/sandbox.h"

namespace zelk::fuzz {
namespace {

constexpr uint32_t kThroughFilesShare = 32;

void CheckThroughFiles(const PackOptions& packOptions, const Bytes& first, const Bytes& second,
                       const std::string& inMemory) {
  const Sandbox& sandbox = ProcessSandbox();
  WorkingDirectory inside(sandbox.root());
  sandbox.Write("a", first);
  sandbox.Write("b", second);
  try {
    PackArchive(sandbox.archive(), {"a", "b"}, packOptions);
    if (inMemory != sandbox.Read("archive.zk")) Fault("packing from memory gave another archive");
    UnpackOptions unpackOptions;
    unpackOptions.directory = sandbox.scratch();
    unpackOptions.threads = packOptions.threads;
    if (UnpackArchive(sandbox.archive(), unpackOptions) != 0) Fault("unpacking failed");
  } catch (const Failure& failure) {
    Fault(std::string("failure") + failure.what());
  }
  std::map<std::string, std::string> restored = sandbox.Restored();
  std::map<std::string, std::string> expected = {{"_a", std::string(first.begin(), first.end())},
                                                 {"_b", std::string(second.begin(), second.end())}};
  if (restored != expected) Fault("the restored files differ from the packed ones");
  sandbox.ClearScratch();
}

}  // namespace
}  // namespace zelk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelk::fuzz;
  if (size < 2) return -1;
  zelk::PackOptions packOptions;
  // 1 to 8 blocks of the input's bytes, each block's fixed costs (its
  // bucket tables, its models) paid a few times at most.
  int32_t blocks = 1 + data[0] % 8;
  packOptions.blockSize = std::max<int32_t>(64, static_cast<int32_t>((size + blocks - 1) / blocks));
  packOptions.threads = data[0] < 0xE0 ? 1 : 2 + (data[0] >> 3) % 3;
  size_t cut = (size - 2) * data[1] / 255;
  Bytes first(data + 2, data + 2 + cut);
  Bytes second(data + 2 + cut, data + size);

  std::string archive;
  std::vector<zelk::UnpackedEntry> entries;
  try {
    archive = zelk::PackToMemory({zelk::MemorySource("a", first.data(), first.size()),
                                  zelk::MemorySource("b", second.data(), second.size())},
                                 packOptions);
    zelk::UnpackOptions unpackOptions;
    unpackOptions.threads = packOptions.threads;
    entries = zelk::UnpackFromMemory(archive.data(), archive.size(), unpackOptions);
  } catch (const zelk::Failure& failure) {
    Fault(std::string("failure") + failure.what());
  }
  if (entries.size() != 2 || entries[0].name != "a" || entries[1].name != "b" ||
      entries[0].data != std::string(first.begin(), first.end()) ||
      entries[1].data != std::string(second.begin(), second.end()))
    Fault("the restored entries differ from the packed ones");
  if (RunsCostlyChecks(data, size, kThroughFilesShare)) CheckThroughFiles(packOptions, first, second, archive);
  return 0;
}
