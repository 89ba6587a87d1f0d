// The option handles, the result names, the version and the memory that
// the library hands out.
#include <cstdlib>

#include <zelk_c.h>

#include "capi/c_run.h"

namespace zelk {
namespace {

// A progress callback that returns non-zero sets the handle's flag, which
// stops the run as zelk_cancel does.
Progress ProgressOf(zelk_options& handle) {
  // Without a callback the result is an empty Progress, so the lambda below never calls a null
  // pointer.
  if (!handle.progress) return nullptr;
  // The handle is captured by reference, so it must outlive every copy of the returned Progress.
  // The callback and its user pointer are read anew at each call.
  return [&handle](const std::string& name, uint64_t done, uint64_t total) {
    if (handle.progress(handle.progressUser, name.c_str(), done, total) != 0)
      handle.cancelled.store(1);
  };
}

}  // namespace

// The result points back into the handle, through the flag's address and the progress lambda, so
// the handle must stay alive until the run is over.
PackOptions PackOptionsOf(zelk_options& handle) {
  PackOptions options;
  options.blockSize = handle.blockSize;
  options.console = handle.console;
  options.threads = handle.threads;
  // The flag's address is passed, not its value, so a zelk_cancel during the run can still be
  // seen. Neither this nor RunCall clears the flag: once set, it also applies to later runs with
  // the handle, until zelk_options_reset_cancel.
  options.interrupted = &handle.cancelled;
  options.progress = ProgressOf(handle);
  options.memoryLimit = handle.memoryLimit;
  return options;
}

UnpackOptions UnpackOptionsOf(zelk_options& handle) {
  UnpackOptions options;
  options.console = handle.console;
  options.directory = handle.directory;
  options.interrupted = &handle.cancelled;
  options.progress = ProgressOf(handle);
  options.threads = handle.threads;
  options.memoryLimit = handle.memoryLimit;
  return options;
}

// The switch has no default, so that a compiler can warn when a new FailureKind has no code here.
zelk_result ResultOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::kDamagedArchive: return ZELK_DAMAGED_ARCHIVE;
    case FailureKind::kInvalidSignature: return ZELK_INVALID_SIGNATURE;
    case FailureKind::kCannotOpen: return ZELK_CANNOT_OPEN;
    case FailureKind::kCannotCreate: return ZELK_CANNOT_CREATE;
    case FailureKind::kCannotRead: return ZELK_CANNOT_READ;
    case FailureKind::kCannotWrite: return ZELK_CANNOT_WRITE;
    case FailureKind::kNotEnoughMemory: return ZELK_NOT_ENOUGH_MEMORY;
    case FailureKind::kUnsafeName: return ZELK_UNSAFE_NAME;
    case FailureKind::kTooManyFiles: return ZELK_TOO_MANY_FILES;
    case FailureKind::kUsage: return ZELK_USAGE;
    case FailureKind::kInternal: return ZELK_INTERNAL;
    case FailureKind::kInterrupted: return ZELK_INTERRUPTED;
    case FailureKind::kMemoryLimit: return ZELK_MEMORY_LIMIT;
  }
  return ZELK_INTERNAL;
}

// RunCall calls this from its catch handlers. An exception escaping from here would reach
// RunCall's outer catch and turn the real result code into ZELK_NOT_ENOUGH_MEMORY, so a failed
// copy costs only the text.
void SetMessage(zelk_options& handle, const char* message) {
  try {
    handle.message = message;
  } catch (...) {
    handle.message.clear();
  }
}

}  // namespace zelk

extern "C" {

// Takes a plain int, so a value outside the enumeration is allowed and gives ZELK_UNKNOWN. The
// strings are literals and must not be freed.
const char* zelk_result_name(int result) {
  switch (result) {
    case ZELK_OK: return "ZELK_OK";
    case ZELK_PARTIAL: return "ZELK_PARTIAL";
    case ZELK_DAMAGED_ARCHIVE: return "ZELK_DAMAGED_ARCHIVE";
    case ZELK_INVALID_SIGNATURE: return "ZELK_INVALID_SIGNATURE";
    case ZELK_CANNOT_OPEN: return "ZELK_CANNOT_OPEN";
    case ZELK_CANNOT_CREATE: return "ZELK_CANNOT_CREATE";
    case ZELK_CANNOT_READ: return "ZELK_CANNOT_READ";
    case ZELK_CANNOT_WRITE: return "ZELK_CANNOT_WRITE";
    case ZELK_NOT_ENOUGH_MEMORY: return "ZELK_NOT_ENOUGH_MEMORY";
    case ZELK_UNSAFE_NAME: return "ZELK_UNSAFE_NAME";
    case ZELK_TOO_MANY_FILES: return "ZELK_TOO_MANY_FILES";
    case ZELK_USAGE: return "ZELK_USAGE";
    case ZELK_INTERNAL: return "ZELK_INTERNAL";
    case ZELK_INTERRUPTED: return "ZELK_INTERRUPTED";
    case ZELK_MEMORY_LIMIT: return "ZELK_MEMORY_LIMIT";
  }
  return "ZELK_UNKNOWN";
}

unsigned zelk_version_number(void) { return ZELK_VERSION_NUMBER; }

const char* zelk_version_string(void) { return zelk::Version(); }

// Returns null when memory for the handle cannot be had. RunCall accepts a null handle and then
// uses the defaults, so a caller that doesn't check loses its settings without an error. The
// handle is made with new and must go to zelk_options_free, not zelk_free.
zelk_options* zelk_options_new(void) { return new (std::nothrow) zelk_options; }

void zelk_options_free(zelk_options* options) { delete options; }

void zelk_options_set_block_size(zelk_options* options, int32_t bytes) {
  if (options) options->blockSize = bytes;
}

void zelk_options_set_threads(zelk_options* options, int threads) {
  // A negative count is stored as 0, the handle's default: -3 becomes 0, while 8 stays 8.
  if (options) options->threads = threads < 0 ? 0 : threads;
}

void zelk_options_set_memory_limit(zelk_options* options, uint64_t bytes) {
  if (options) options->memoryLimit = bytes;
}

int zelk_options_set_directory(zelk_options* options, const char* directory) {
  if (!options || !directory) return ZELK_USAGE;
  try {
    // The path is copied, so the caller may release its string afterwards. The copy can throw, and
    // no exception may cross into C code.
    options->directory = directory;
  } catch (...) {
    return ZELK_NOT_ENOUGH_MEMORY;
  }
  return ZELK_OK;
}

void zelk_options_set_console(zelk_options* options, FILE* console) {
  if (options) options->console = console;
}

void zelk_options_set_progress(zelk_options* options, zelk_progress_fn progress, void* user) {
  if (!options) return;
  options->progress = progress;
  options->progressUser = user;
}

void zelk_cancel(zelk_options* options) {
  // An atomic store, so another thread, or the progress callback itself, may call this while a run
  // is reading the flag.
  if (options) options->cancelled.store(1);
}

void zelk_options_reset_cancel(zelk_options* options) {
  if (options) options->cancelled.store(0);
}

const char* zelk_options_message(const zelk_options* options) {
  // The text belongs to the handle: the next run with the same handle clears it, and
  // zelk_options_free destroys it. A caller that needs it longer must copy it.
  return options ? options->message.c_str() : "";
}

void zelk_free(void* memory) { std::free(memory); }

// count must be the one handed out with the array. Name and data are separate allocations, and
// data may be null, which free accepts.
void zelk_free_entries(zelk_entry* entries, size_t count) {
  if (!entries) return;
  for (size_t i = 0; i < count; i++) {
    std::free(entries[i].name);
    std::free(entries[i].data);
  }
  std::free(entries);
}

}  // extern "C"
