// Packing from memory and readers, into memory or through a writer: the
// archive stream is the caller's writer, and the inputs are read through
// the sources' readers; the core is the one that packs files.
#include <algorithm>
#include <cstring>

#include <zelk.h>

#include "archive/callback_stream.h"
#include "archive/pack_entries.h"
#include "archive/run_guard.h"

namespace zelk {

Reader MemoryReader(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return [bytes, size, at = size_t{0}](void* out, size_t wanted) mutable -> long {
    size_t n = std::min(wanted, size - at);
    if (n > 0) std::memcpy(out, bytes + at, n);
    at += n;
    return static_cast<long>(n);
  };
}

PackSource MemorySource(const std::string& name, const void* data, size_t size) {
  return {name, MemoryReader(data, size), size};
}

int PackToWriter(const std::vector<PackSource>& sources, const Writer& write,
                 const PackOptions& options) {
  return GuardedRun(options.interrupted, [&] {
    std::vector<PackInput> inputs = SourceInputs(sources);
    CheckPackRequest(inputs, options);
    CallbackStream archive(write);
    return archive.Run([&] { return PackEntries(archive.stream(), inputs, options); });
  });
}

std::string PackToMemory(const std::vector<PackSource>& sources, const PackOptions& options) {
  std::string archive;
  PackToWriter(
      sources,
      [&archive](const void* data, size_t size) {
        archive.append(static_cast<const char*>(data), size);
        return true;
      },
      options);
  return archive;
}

}  // namespace zelk
