// The GNU C library's custom streams: the functions are called from stdio.
#include "platform/callback_file.h"

#include <sys/types.h>

#include <type_traits>

namespace zelk {

static_assert(std::is_same<ssize_t, long>::value, "the functions are stdio's cookie functions");

// Empty, but defined: unique_ptr needs a complete type to destroy relay_.
struct CallbackFile::Relay {};

CallbackFile::CallbackFile() = default;

CallbackFile::~CallbackFile() { Close(); }

bool CallbackFile::Open(void* cookie, StreamFunctions functions, size_t bufferBytes) {
  cookie_io_functions_t io = {};
  if (functions.read)
    io.read = functions.read;
  else
    io.write = functions.write;
  file_ = fopencookie(cookie, functions.read ? "rb" : "wb", io);
  if (!file_) return false;
  std::setvbuf(file_, nullptr, _IOFBF, bufferBytes);
  return true;
}

void CallbackFile::Close() {
  // For a writing stream fclose still calls the write function, so the cookie must be alive here.
  // The null file_ then makes a second Close, such as the destructor's, do nothing.
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace zelk
