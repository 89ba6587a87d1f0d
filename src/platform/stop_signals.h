// The requests to stop a run that the system delivers: on POSIX the signals
// SIGINT, SIGTERM, SIGHUP and SIGPIPE; on Windows Ctrl-C, Ctrl-Break and the
// closing of the console (or the user's logoff, the system's shutdown).
#ifndef ZELK_PLATFORM_STOP_SIGNALS_H
#define ZELK_PLATFORM_STOP_SIGNALS_H

#include <atomic>

namespace zelk {

// While it lives, a stop request stores its signal number in flag (on
// Windows: SIGINT for Ctrl-C, SIGBREAK for Ctrl-Break, 1 for the closing of
// the console), for the run to see and unwind. A signal ignored on entry
// (as nohup leaves SIGHUP) stays ignored. Also ignores the file-size
// limit's signal, so that a write past the limit fails as on a full disk.
// One at a time.
class StopSignals {
 public:
  explicit StopSignals(std::atomic<int>& flag);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();
};

// Ends the process as the stop request would have, after the run has
// unwound: on POSIX by the signal itself, so the caller sees its status; on
// Windows with status 128 + the flag's number.
[[noreturn]] void EndByStopSignal(int signal);

}  // namespace zelk

#endif
