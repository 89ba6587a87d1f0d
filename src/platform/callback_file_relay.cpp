// Where stdio cannot call functions of its own: the stream is one end of a
// pipe, and a thread moves the bytes between its other end and the
// functions.
#include "platform/callback_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <thread>
#include <vector>

namespace zelk {
namespace {

bool MakePipe(int ends[2], size_t bufferBytes) {
#ifdef _WIN32
  return _pipe(ends, static_cast<unsigned>(bufferBytes), _O_BINARY | _O_NOINHERIT) == 0;
#else
  (void)bufferBytes;
  return pipe(ends) == 0;
#endif
}

void CloseEnd(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  close(fd);
#endif
}

long ReadEnd(int fd, char* data, size_t size) {
#ifdef _WIN32
  return _read(fd, data, static_cast<unsigned>(size));
#else
  for (;;) {
    ssize_t got = read(fd, data, size);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
#endif
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
#ifdef _WIN32
    long put = _write(fd, data, static_cast<unsigned>(size));
#else
    long put = static_cast<long>(write(fd, data, size));
    if (put < 0 && errno == EINTR) continue;
#endif
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// A write to a pipe whose reader has gone fails on this thread instead of
// raising SIGPIPE for the process.
void KeepPipeSignalsHere() {
#ifndef _WIN32
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
#endif
}

}  // namespace

struct CallbackFile::Relay {
  std::thread thread;
};

CallbackFile::CallbackFile() = default;

CallbackFile::~CallbackFile() { Close(); }

bool CallbackFile::Open(void* cookie, StreamFunctions functions, size_t bufferBytes) {
  int ends[2];
  if (!MakePipe(ends, bufferBytes)) return false;
  bool reading = functions.read != nullptr;
  int mine = reading ? ends[0] : ends[1];
  int relayed = reading ? ends[1] : ends[0];
#ifdef _WIN32
  file_ = _fdopen(mine, reading ? "rb" : "wb");
#else
  file_ = fdopen(mine, reading ? "rb" : "wb");
#endif
  if (!file_) {
    CloseEnd(mine);
    CloseEnd(relayed);
    return false;
  }
  std::setvbuf(file_, nullptr, _IOFBF, bufferBytes);
  try {
    relay_ = std::make_unique<Relay>();
    relay_->thread = std::thread([cookie, functions, bufferBytes, reading, relayed] {
      KeepPipeSignalsHere();
      std::vector<char> buffer(bufferBytes);
      if (reading) {
        for (long got; (got = functions.read(cookie, buffer.data(), bufferBytes)) > 0;)
          if (!WriteAll(relayed, buffer.data(), static_cast<size_t>(got))) break;
      } else {
        // Whole pieces, as the stream's buffer gives them, until the end.
        size_t filled = 0;
        for (long got = 1; got > 0;) {
          got = ReadEnd(relayed, buffer.data() + filled, bufferBytes - filled);
          if (got > 0) filled += static_cast<size_t>(got);
          if ((got <= 0 || filled == bufferBytes) && filled > 0) {
            functions.write(cookie, buffer.data(), filled);
            filled = 0;
          }
        }
      }
      CloseEnd(relayed);
    });
  } catch (...) {
    relay_.reset();
    std::fclose(file_);
    file_ = nullptr;
    CloseEnd(relayed);
    return false;
  }
  return true;
}

void CallbackFile::Close() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  if (relay_ && relay_->thread.joinable()) relay_->thread.join();
  relay_.reset();
}

}  // namespace zelk
