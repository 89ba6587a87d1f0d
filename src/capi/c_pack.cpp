// Packing through the C interface: files, memory and readers, into an
// archive file, memory or a writer, over the C++ calls.
#include <string>
#include <vector>

#include <zelk.h>
#include <zelk_c.h>

#include "capi/c_memory.h"
#include "capi/c_run.h"

namespace {

constexpr const char* kLeftOut = "Some files could not be opened and were stored as failed entries";

}  // namespace

extern "C" {

int zelk_pack_files(const char* archive, const char* const* files, size_t count,
                    zelk_options* handle) {
  return zelk::RunCall(handle, kLeftOut, [&](zelk_options& options) {
    // The check sits inside RunCall's lambda so that the exception becomes a result code and a
    // message. A null files is accepted when count is 0.
    if (!archive || (count > 0 && !files)) zelk::ThrowNullArgument();
    std::vector<std::string> names;
    names.reserve(count);
    for (size_t i = 0; i < count; i++) {
      if (!files[i]) zelk::ThrowNullArgument();
      names.emplace_back(files[i]);
    }
    return zelk::PackArchive(archive, names, zelk::PackOptionsOf(options));
  });
}

int zelk_pack_to_memory(const zelk_buffer_entry* entries, size_t count, void** archive,
                        size_t* size, zelk_options* handle) {
  // Cleared before anything can fail, so that after an error the caller holds null and 0 and may
  // pass them to zelk_free.
  if (archive) *archive = nullptr;
  if (size) *size = 0;
  return zelk::RunCall(handle, kLeftOut, [&](zelk_options& options) {
    if (!archive || !size || (count > 0 && !entries)) zelk::ThrowNullArgument();
    std::vector<zelk::PackSource> sources;
    sources.reserve(count);
    for (size_t i = 0; i < count; i++) {
      // Null data is accepted for an empty entry, when size is 0.
      if (!entries[i].name || (entries[i].size > 0 && !entries[i].data)) zelk::ThrowNullArgument();
      sources.push_back(zelk::MemorySource(entries[i].name, entries[i].data, entries[i].size));
    }
    zelk::MallocBuffer packed;
    int status = zelk::PackToWriter(
        sources,
        [&packed](const void* data, size_t bytes) {
          // Append reports a lack of memory by throwing, so true is the only value returned here.
          packed.Append(data, bytes);
          return true;
        },
        zelk::PackOptionsOf(options));
    *size = packed.size();
    *archive = packed.Release();
    // A non-zero status still hands the archive over, so the caller must free it after
    // ZELK_PARTIAL too. The size is taken before Release, which resets it to 0.
    return status;
  });
}

int zelk_pack_to_writer(const zelk_reader_entry* entries, size_t count, zelk_write_fn write,
                        void* user, zelk_options* handle) {
  return zelk::RunCall(handle, kLeftOut, [&](zelk_options& options) {
    if (!write || (count > 0 && !entries)) zelk::ThrowNullArgument();
    std::vector<zelk::PackSource> sources;
    sources.reserve(count);
    for (size_t i = 0; i < count; i++) {
      const zelk_reader_entry& entry = entries[i];
      if (!entry.name) zelk::ThrowNullArgument();
      zelk::Reader read;
      // A null read leaves the Reader empty; wrapped in the lambda, it would look callable and
      // crash when used.
      if (entry.read)
        read = [read = entry.read, user = entry.user](void* data, size_t bytes) {
          return read(user, data, bytes);
        };
      sources.push_back({entry.name, read, entry.size});
    }
    // C callbacks report success as 0, the C++ Writer as true: a return of 0 becomes true, 1 or -1
    // becomes false.
    return zelk::PackToWriter(
        sources, [write, user](const void* data, size_t bytes) { return write(user, data, bytes) == 0; },
        zelk::PackOptionsOf(options));
  });
}

}  // extern "C"
