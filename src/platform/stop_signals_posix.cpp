#include "platform/stop_signals.h"

#include <signal.h>

#include <cstdlib>

namespace zelk {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores to it");

std::atomic<int>* stopFlag = nullptr;

// Without SA_RESTART, so that a read waiting on a pipe or terminal returns.
// SIGPIPE too: a write to a closed pipe stops the run the same way.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kCount = sizeof kStopSignals / sizeof kStopSignals[0];
struct sigaction savedActions[kCount];
struct sigaction savedFileSize;

extern "C" void RecordStop(int signal) { stopFlag->store(signal, std::memory_order_relaxed); }

}  // namespace

StopSignals::StopSignals(std::atomic<int>& flag) {
  stopFlag = &flag;
  struct sigaction record = {};
  record.sa_handler = RecordStop;
  sigemptyset(&record.sa_mask);
  for (int i = 0; i < kCount; i++) {
    sigaction(kStopSignals[i], nullptr, &savedActions[i]);
    if (savedActions[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &record, nullptr);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &savedFileSize);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < kCount; i++) sigaction(kStopSignals[i], &savedActions[i], nullptr);
  sigaction(SIGXFSZ, &savedFileSize, nullptr);
}

void EndByStopSignal(int number) {
  signal(number, SIG_DFL);
  raise(number);
  std::_Exit(128 + number);
}

}  // namespace zelk
