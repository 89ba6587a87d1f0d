// Unpacking, testing and listing through the C interface: from an archive
// file, memory or a reader, into files, memory or the caller's writer, over
// the C++ calls and the core that restores entries.
#include <string>
#include <vector>

#include <zelk.h>
#include <zelk_c.h>

#include "archive/callback_stream.h"
#include "archive/run_guard.h"
#include "archive/unpack_target.h"
#include "capi/c_memory.h"
#include "capi/c_run.h"

namespace zelk {
namespace {

constexpr const char* kRefused = "Some entries were refused";

// Entries restored into memory the caller frees, failed ones included.
class EntryTarget : public UnpackTarget {
 public:
  explicit EntryTarget(EntryList& entries) : entries_(entries) {}

  // A failed entry takes its place in the list with an empty name, so the caller sees it in
  // archive order.
  void AddFailed() override { entries_.Add("", 0, true); }
  // The entry is listed before its bytes arrive, with size 0 and null data; End fills in both. If
  // the run fails in between, the destructors of the list and of data_ free what was gathered.
  std::optional<std::string> Begin(const std::string& stored) override {
    entries_.Add(stored, 0, false);
    return stored;
  }
  bool Write(const uint8_t* data, size_t size) override {
    data_.Append(data, size);
    return true;
  }
  bool End() override {
    // The last entry is still the one Begin added, as entries are restored one after another. The
    // size must be read before Release, which empties the buffer for the next entry.
    zelk_entry& entry = entries_.back();
    entry.size = data_.size();
    entry.data = data_.Release();
    return true;
  }

 private:
  EntryList& entries_;
  MallocBuffer data_;  // the entry being restored
};

// The first refused entry's message becomes the run's.
UnpackOptions RefusingOptions(zelk_options& handle) {
  UnpackOptions options = UnpackOptionsOf(handle);
  options.refused = [&handle](const Failure& refusal) {
    // RunCall clears the message before the run, so a message already present is an earlier
    // refusal's and is kept. RunCall then leaves it in place instead of setting the general text.
    if (!handle.message.empty()) return;
    const char* text = refusal.what();
    // A leading line break, which suits console output, is dropped, as RunCall does for failures.
    SetMessage(handle, text[0] == '\n' ? text + 1 : text);
  };
  return options;
}

}  // namespace
}  // namespace zelk

extern "C" {

int zelk_unpack_file(const char* archive, zelk_options* handle) {
  return zelk::RunCall(handle, zelk::kRefused, [&](zelk_options& options) {
    if (!archive) zelk::ThrowNullArgument();
    return zelk::UnpackArchive(archive, zelk::RefusingOptions(options));
  });
}

int zelk_test_file(const char* archive, zelk_options* handle) {
  return zelk::RunCall(handle, "Some stored names would be refused", [&](zelk_options& options) {
    if (!archive) zelk::ThrowNullArgument();
    return zelk::TestArchive(archive, zelk::UnpackOptionsOf(options));
  });
}

int zelk_list_file(const char* archive, zelk_entry** entries, size_t* count, zelk_options* handle) {
  if (entries) *entries = nullptr;
  if (count) *count = 0;
  return zelk::RunCall(handle, zelk::kRefused, [&](zelk_options& options) {
    if (!archive || !entries || !count) zelk::ThrowNullArgument();
    zelk::EntryList list;
    // Only name, size and the failed mark are filled in; data stays null, which zelk_free_entries
    // accepts.
    for (const zelk::ArchiveEntry& entry :
         zelk::ListArchive(archive, zelk::UnpackOptionsOf(options)))
      list.Add(entry.name, entry.size, entry.failed);
    // Release allocates the array before it writes the outputs. If that throws, they stay null and
    // 0, and the list still owns and frees its entries.
    list.Release(entries, count);
    return 0;
  });
}

int zelk_unpack_memory(const void* archive, size_t size, zelk_entry** entries, size_t* count,
                       zelk_options* handle) {
  if (entries) *entries = nullptr;
  if (count) *count = 0;
  return zelk::RunCall(handle, zelk::kRefused, [&](zelk_options& options) {
    if ((!archive && size > 0) || !entries || !count) zelk::ThrowNullArgument();
    zelk::UnpackOptions unpack = zelk::UnpackOptionsOf(options);
    zelk::EntryList list;
    zelk::EntryTarget target(list);
    zelk::Reader read = zelk::MemoryReader(archive, size);
    // UnpackEntries reads from a FILE, so the memory is wrapped as a Reader and then as a stream
    // that lives only for this run.
    int status = zelk::GuardedRun(unpack.interrupted, [&] {
      zelk::CallbackStream stream(read);
      return stream.Run([&] { return zelk::UnpackEntries(stream.stream(), target, unpack); });
    });
    // Reached also when the status is non-zero, so a partial result is handed over. After an
    // exception the list's destructor frees the entries instead.
    list.Release(entries, count);
    return status;
  });
}

int zelk_unpack_reader(zelk_read_fn read, void* read_user, zelk_open_fn open, zelk_write_fn write,
                       void* user, zelk_options* handle) {
  return zelk::RunCall(handle, zelk::kRefused, [&](zelk_options& options) {
    if (!read || !open || !write) zelk::ThrowNullArgument();
    // One writer serves all entries. The caller's write gets the blocks of an entry after its open
    // call, and a null pointer with size 0 marks the entry's end.
    zelk::Writer writer = [write, user](const void* data, size_t size) {
      return write(user, data, size) == 0;
    };
    return zelk::UnpackFromReader(
        [read, read_user](void* data, size_t size) { return read(read_user, data, size); },
        [open, user, &writer](const std::string& name) -> zelk::Writer {
          // A negative answer ends the run with a failure, 0 takes the entry, and a positive one
          // returns an empty writer, which passes the entry over: -1 stops, 0 restores, 1 skips.
          int taken = open(user, name.c_str());
          if (taken < 0) zelk::ThrowCantWrite();
          return taken == 0 ? writer : nullptr;
        },
        zelk::UnpackOptionsOf(options));
  });
}

}  // extern "C"
