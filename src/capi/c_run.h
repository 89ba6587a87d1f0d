// What every call of the C interface shares: the option handle, and the
// run that turns the C++ interface's results and exceptions into result
// codes and the handle's message, so that no exception leaves the library.
#ifndef ZELK_CAPI_C_RUN_H
#define ZELK_CAPI_C_RUN_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include <zelk.h>
#include <zelk_c.h>

#include "platform/failures.h"

struct zelk_options {
  int32_t blockSize = zelk::kDefaultBlockSize;
  int threads = 0;
  uint64_t memoryLimit = 0;
  std::string directory = ".";
  std::FILE* console = nullptr;
  zelk_progress_fn progress = nullptr;
  void* progressUser = nullptr;
  std::atomic<int> cancelled{0};
  std::string message;  // of the last run
};

namespace zelk {

// The handle's options for the C++ calls. A progress callback that returns
// non-zero cancels the run through the handle's flag.
PackOptions PackOptionsOf(zelk_options& handle);
UnpackOptions UnpackOptionsOf(zelk_options& handle);

// The code of a failure of kind.
zelk_result ResultOf(FailureKind kind);

// Sets the handle's message; a message that cannot be copied is left empty.
void SetMessage(zelk_options& handle, const char* message);

// Runs call(options), which returns zelk::PackArchive's status or the like,
// with the handle's options, or the defaults when handle is null. Returns
// ZELK_OK, ZELK_PARTIAL with the message partial for kStatusFatal, or the
// code of what call threw, with its message.
template <typename Call>
int RunCall(zelk_options* handle, const char* partial, Call call) noexcept {
  try {
    zelk_options defaults;
    zelk_options& options = handle ? *handle : defaults;
    options.message.clear();
    try {
      int status = call(options);
      if (status == 0) return ZELK_OK;
      // A refusal's message, when the call kept one.
      if (options.message.empty()) SetMessage(options, partial);
      return ZELK_PARTIAL;
    } catch (const Failure& failure) {
      const char* text = failure.what();
      SetMessage(options, text[0] == '\n' ? text + 1 : text);
      return ResultOf(failure.kind());
    } catch (const std::bad_alloc&) {
      SetMessage(options, "Not enough memory");
      return ZELK_NOT_ENOUGH_MEMORY;
    } catch (const std::exception& unexpected) {
      SetMessage(options, unexpected.what());
      return ZELK_INTERNAL;
    } catch (...) {
      SetMessage(options, "Internal error");
      return ZELK_INTERNAL;
    }
  } catch (...) {
    // The defaults could not be made.
    return ZELK_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace zelk

#endif
