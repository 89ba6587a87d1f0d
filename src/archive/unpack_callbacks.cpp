// Unpacking an archive held in memory or delivered by a reader, into memory
// or through the caller's writers: the archive stream reads through the
// reader, and the core is the one that restores files.
#include <zelk.h>

#include "archive/callback_stream.h"
#include "archive/memory_target.h"
#include "archive/run_guard.h"
#include "archive/unpack_target.h"
#include "archive/writer_target.h"

namespace zelk {
namespace {

int UnpackThrough(const Reader& read, UnpackTarget& target, const UnpackOptions& options) {
  return GuardedRun(options.interrupted, [&] {
    CallbackStream archive(read);
    return archive.Run([&] { return UnpackEntries(archive.stream(), target, options); });
  });
}

}  // namespace

std::vector<UnpackedEntry> UnpackFromMemory(const void* data, size_t size,
                                            const UnpackOptions& options) {
  std::vector<UnpackedEntry> entries;
  MemoryTarget target(entries);
  UnpackThrough(MemoryReader(data, size), target, options);
  return entries;
}

int UnpackFromReader(const Reader& read, const std::function<Writer(const std::string& name)>& open,
                     const UnpackOptions& options) {
  WriterTarget target(open);
  return UnpackThrough(read, target, options);
}

}  // namespace zelk
