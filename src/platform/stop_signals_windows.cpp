#include "platform/stop_signals.h"

#include <windows.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace zelk {
namespace {

std::atomic<int>* stopFlag = nullptr;

// The console's control events arrive on a thread of their own. Ctrl-C and
// Ctrl-Break are taken and the run unwinds; for the closing of the console,
// a logoff or a shutdown the system ends the process once the handler
// returns, so the handler waits (the system allows about five seconds) and
// the process ends by EndByStopSignal first.
BOOL WINAPI RecordStop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      stopFlag->store(SIGINT, std::memory_order_relaxed);
      return TRUE;
    case CTRL_BREAK_EVENT:
      stopFlag->store(SIGBREAK, std::memory_order_relaxed);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stopFlag->store(1, std::memory_order_relaxed);
      Sleep(10000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

StopSignals::StopSignals(std::atomic<int>& flag) {
  stopFlag = &flag;
  SetConsoleCtrlHandler(RecordStop, TRUE);
}

StopSignals::~StopSignals() { SetConsoleCtrlHandler(RecordStop, FALSE); }

void EndByStopSignal(int number) {
  std::fflush(stdout);
  std::_Exit(128 + number);
}

}  // namespace zelk
