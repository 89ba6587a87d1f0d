// What ends a run before its end: the caller's interruption flag, a write
// that failed, memory running out. Each becomes a Failure, so that unwinding
// removes the files the run was writing.
#ifndef ZELK_ARCHIVE_RUN_GUARD_H
#define ZELK_ARCHIVE_RUN_GUARD_H

#include <atomic>
#include <cstdio>
#include <new>

#include <zelk.h>

#include "platform/failures.h"
#include "platform/stop_request.h"

namespace zelk {

// After every block: a write error (a full disk) or an interruption ends the
// run now rather than after the whole file. written may be null.
inline void CheckBetweenBlocks(std::FILE* written, const std::atomic<int>* interrupted) {
  StopIfInterrupted(interrupted);
  if (written && std::ferror(written)) ThrowCantWrite();
}

// Runs a whole pack or unpack. Memory running out anywhere becomes
// kNotEnoughMemory; once the flag is set, any failure is the interruption,
// since a read or write that the signal cut short fails too.
template <typename Run>
int GuardedRun(const std::atomic<int>* interrupted, Run run) {
  try {
    try {
      return run();
    } catch (const std::bad_alloc&) {
      ThrowNotEnoughMemory();
    }
  } catch (const Failure&) {
    StopIfInterrupted(interrupted);
    throw;
  }
}

}  // namespace zelk

#endif
