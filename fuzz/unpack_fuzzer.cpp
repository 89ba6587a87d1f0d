// Fuzz target: arbitrary bytes unpacked as an archive into a scratch
// directory. Every input must end in success or in one of the failures that
// unpacking defines, leak neither memory nor descriptors, leave the archive
// as it was and write nothing outside the scratch directory. For a share of
// the inputs (RunsCostlyChecks), unpacking the same bytes from memory must
// end the same way, and testing and listing the archive must agree with
// unpacking and write nothing.

#include <cstring>
#include <optional>
#include <string>

#include <zelk.h>

#include "fuzz/sandbox.h"

namespace zelk::fuzz {
namespace {

// One input in this many is also unpacked from memory, tested and listed.
constexpr uint32_t kCostlyCheckShare = 8;

// Header block sizes from 64 KiB up to the largest valid one are lowered to
// 64 KiB. Memory and the work that a damaged block can cause grow with the
// block size (a 256 MiB header allocates 1.5 GiB, and a block length decoded
// near it fills and walks that much), which would make single inputs take
// milliseconds to seconds; every decoding path is reached with small blocks,
// and a block decoded longer than the lowered size is refused the same way
// as one longer than the header's. Sizes above the valid range are kept,
// since their refusal is part of what is tested.
constexpr uint32_t kBlockSizeLimit = 64 << 10;
constexpr size_t kBlockSizeField = 5;

void LowerBlockSize(Bytes& archive) {
  if (archive.size() < kBlockSizeField + 4) return;
  uint32_t size = 0;
  std::memcpy(&size, archive.data() + kBlockSizeField, 4);
  if (size > kBlockSizeLimit && size <= static_cast<uint32_t>(kMaxBlockSize))
    std::memcpy(archive.data() + kBlockSizeField, &kBlockSizeLimit, 4);
}

bool IsUnpackFailure(FailureKind kind) {
  return kind == FailureKind::kInvalidSignature || kind == FailureKind::kDamagedArchive ||
         kind == FailureKind::kCannotWrite;
}

void CheckLeftovers(const Sandbox& sandbox, const Bytes& archive, int descriptors,
                    const std::string& run) {
  if (LowestFreeDescriptor() != descriptors) Fault(run + " left a descriptor open");
  if (sandbox.RootNames() != std::vector<std::string>{"archive.zk", "scratch"})
    Fault(run + " wrote outside the scratch directory");
  if (sandbox.Read("archive.zk") != std::string(archive.begin(), archive.end()))
    Fault(run + " changed the archive");
}

}  // namespace
}  // namespace zelk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelk::fuzz;
  const Sandbox& sandbox = ProcessSandbox();
  WorkingDirectory inside(sandbox.root());
  Bytes archive(data, data + size);
  LowerBlockSize(archive);
  sandbox.Write("archive.zk", archive);
  int descriptors = LowestFreeDescriptor();

  Sandbox::Unpacked unpacked = sandbox.Unpack();
  if (unpacked.kind ? !IsUnpackFailure(*unpacked.kind)
                    : unpacked.status != 0 && unpacked.status != zelk::kStatusFatal)
    Fault("unexpected failure" + unpacked.failure);
  CheckLeftovers(sandbox, archive, descriptors, "unpacking");
  if (!RunsCostlyChecks(data, size, kCostlyCheckShare)) {
    sandbox.ClearScratch();
    return 0;
  }
  std::optional<zelk::FailureKind> fromMemory;
  try {
    zelk::UnpackFromMemory(archive.data(), archive.size());
  } catch (const zelk::Failure& failure) {
    fromMemory = failure.kind();
  }
  // Only writing files can fail where memory does not.
  if (fromMemory != unpacked.kind && unpacked.kind != zelk::FailureKind::kCannotWrite)
    Fault("unpacking from memory ended otherwise than from the file");
  sandbox.ClearScratch();

  Sandbox::Unpacked tested = sandbox.Test();
  CheckLeftovers(sandbox, archive, descriptors, "testing");
  Sandbox::Unpacked listed = sandbox.List();
  CheckLeftovers(sandbox, archive, descriptors, "listing");
  if (!sandbox.Restored().empty()) Fault("testing or listing wrote a file");
  std::string disagreement = Disagreement(unpacked, tested, listed);
  if (!disagreement.empty()) Fault(disagreement);
  return 0;
}
