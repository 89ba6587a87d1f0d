/*
 * Turns entries of the fixed failure table into thrown Failure objects. Each public thrower picks
 * its table entry and hands it to Throw, which has FailureOf build the object. FailureOf can also
 * be called by itself, to get the failure as a value without throwing.
 */
#include "platform/failures.h"

namespace zelk {
namespace {

// The default empty name leaves the table's message unchanged.
[[noreturn]] void Throw(const FixedFailure& fixed, const std::string& name = std::string()) {
  throw FailureOf(fixed, name);
}

}  // namespace

// The name goes straight after the message, so "\nNo such directory " with "out" gives "\nNo such
// directory out".
Failure FailureOf(const FixedFailure& fixed, const std::string& name) {
  return Failure(fixed.kind, fixed.message + name, fixed.status);
}

void ThrowTooManyFiles() { Throw(fixed::kTooManyFiles); }
void ThrowNameHoldsZeroByte() { Throw(fixed::kNameHoldsZeroByte); }
void ThrowInvalidRange() { Throw(fixed::kInvalidRange); }
void ThrowNullArgument() { Throw(fixed::kNullArgument); }
void ThrowMemoryLimit() { Throw(fixed::kMemoryLimit); }
void ThrowNoSuchDirectory(const std::string& printableName) {
  Throw(fixed::kNoSuchDirectory, printableName);
}
void ThrowArchiveIsInput() { Throw(fixed::kArchiveIsInput); }
void ThrowNotAnArchive(const std::string& printableName) { Throw(fixed::kNotAnArchive, printableName); }
void ThrowCantOpenOutput() { Throw(fixed::kCantOpenOutput); }
void ThrowCantReadInput() { Throw(fixed::kCantReadInput); }
void ThrowCantWrite() { Throw(fixed::kCantWriteOutput); }
void ThrowNotEnoughMemory() { Throw(fixed::kNotEnoughMemory); }
void ThrowInterrupted() { Throw(fixed::kInterrupted); }
void ThrowInternalError(const std::string& check) { Throw(fixed::kInternalError, check); }
void ThrowCantOpenInput() { Throw(fixed::kCantOpenInput); }
void ThrowInvalidSignature() { Throw(fixed::kInvalidSignature); }

}  // namespace zelk
