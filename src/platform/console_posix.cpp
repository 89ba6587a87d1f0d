/*
 * Reads a single key by taking the terminal out of line mode, with signal handlers ready to put
 * the old mode back. The order matters: savedMode is filled before the handlers that use it are
 * installed, they are in place before the mode changes, and they go only once it is restored.
 */
#include "platform/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace zelk {
namespace {

struct termios savedMode;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// Runs once (SA_RESETHAND): the terminal gets its mode back, then the
// signal ends the process as it would have.
extern "C" void RestoreTerminal(int signal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  raise(signal);
}

}  // namespace

std::vector<std::string> StartConsole(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void WaitForKey() {
  char key;
  // With no terminal mode to change, this waits for one byte or the end of input.
  if (tcgetattr(STDIN_FILENO, &savedMode) != 0) {
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    return;
  }
  struct sigaction restore = {};
  restore.sa_handler = RestoreTerminal;
  restore.sa_flags = SA_RESETHAND;
  sigemptyset(&restore.sa_mask);
  struct sigaction saved[kEndingCount];
  for (int i = 0; i < kEndingCount; i++) {
    sigaction(kEndingSignals[i], nullptr, &saved[i]);
    // A signal already ignored, as SIGHUP is under nohup, stays ignored; the handler would reset
    // it and end the process.
    if (saved[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &restore, nullptr);
  }
  struct termios oneKey = savedMode;
  oneKey.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  oneKey.c_cc[VMIN] = 1;
  oneKey.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &oneKey);
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  for (int i = 0; i < kEndingCount; i++) sigaction(kEndingSignals[i], &saved[i], nullptr);
}

}  // namespace zelk
