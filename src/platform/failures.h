// Every fixed failure of the codec, with its one thrower: the message
// exactly as the command prints it, its kind and the status the command
// ends with. A message that ends in a space is completed by a name (of a
// file, or of the check that failed). The manual page's DIAGNOSTICS
// describes each of them.
//
// The bottom layer holds the list, so that every layer throws from it; it
// is the one file below the archive layer that includes the library's
// interface, for the Failure that every call returns.
#ifndef ZELK_PLATFORM_FAILURES_H
#define ZELK_PLATFORM_FAILURES_H

#include <string>

#include <zelk.h>

namespace zelk {

struct FixedFailure {
  FailureKind kind;
  int status;
  const char* message;
};

namespace fixed {
// Packing's request.
inline constexpr FixedFailure kTooManyFiles{FailureKind::kTooManyFiles, kStatusUsage, "\nToo many files"};
inline constexpr FixedFailure kNameHoldsZeroByte{FailureKind::kUsage, kStatusUsage,
                                                 "\nName holds a zero byte"};
inline constexpr FixedFailure kInvalidRange{FailureKind::kUsage, kStatusUsage, "\nInvalid range"};
// A library call given null where a value is needed.
inline constexpr FixedFailure kNullArgument{FailureKind::kUsage, kStatusUsage, "\nNull argument"};
// A block size over the caller's memory limit, packing or unpacking.
inline constexpr FixedFailure kMemoryLimit{FailureKind::kMemoryLimit, kStatusFatal,
                                           "\nBlock size needs more memory than the limit"};
// Packing's output and inputs.
inline constexpr FixedFailure kArchiveIsInput{FailureKind::kUsage, kStatusFatal,
                                              "\nArchive is also an input"};
inline constexpr FixedFailure kNotAnArchive{FailureKind::kCannotCreate, kStatusFatal,
                                            "\nNot an archive, not replaced: "};
inline constexpr FixedFailure kCantOpenOutput{FailureKind::kCannotCreate, kStatusFatal,
                                              "\nCan't open output"};
inline constexpr FixedFailure kCantReadInput{FailureKind::kCannotRead, kStatusFatal, "\nCan't read input"};
// Any run.
inline constexpr FixedFailure kCantWriteOutput{FailureKind::kCannotWrite, kStatusFatal,
                                               "\nCan't write output"};
inline constexpr FixedFailure kNotEnoughMemory{FailureKind::kNotEnoughMemory, kStatusFatal,
                                               "\nNot enough memory"};
inline constexpr FixedFailure kInterrupted{FailureKind::kInterrupted, kStatusInterrupted, "\nInterrupted"};
inline constexpr FixedFailure kInternalError{FailureKind::kInternal, kStatusFatal, "\nInternal error: "};
// Unpacking, testing and listing.
inline constexpr FixedFailure kNoSuchDirectory{FailureKind::kCannotCreate, kStatusFatal,
                                               "\nNo such directory "};
inline constexpr FixedFailure kCantOpenInput{FailureKind::kCannotOpen, kStatusFatal, "\nCan't open input"};
inline constexpr FixedFailure kInvalidSignature{FailureKind::kInvalidSignature, kStatusFatal,
                                                "\nInvalid signature"};
inline constexpr FixedFailure kDamagedArchive{FailureKind::kDamagedArchive, kStatusFatal,
                                              "\nDamaged archive"};
// Entries that restoring passes over: handed to the caller, not thrown.
inline constexpr FixedFailure kUnsafeName{FailureKind::kUnsafeName, kStatusFatal, "\nUnsafe name "};
inline constexpr FixedFailure kCantCreate{FailureKind::kCannotCreate, kStatusFatal, "\nCan't create "};
}  // namespace fixed

// The whole list, for the checks against the manual page.
inline constexpr const FixedFailure* kFixedFailures[] = {
    &fixed::kTooManyFiles,    &fixed::kNameHoldsZeroByte, &fixed::kInvalidRange,
    &fixed::kArchiveIsInput,  &fixed::kNotAnArchive,      &fixed::kCantOpenOutput,
    &fixed::kCantReadInput,   &fixed::kCantWriteOutput,   &fixed::kNotEnoughMemory,
    &fixed::kInterrupted,     &fixed::kInternalError,     &fixed::kCantOpenInput,
    &fixed::kInvalidSignature, &fixed::kDamagedArchive,   &fixed::kUnsafeName,
    &fixed::kCantCreate,      &fixed::kNullArgument,      &fixed::kMemoryLimit,
    &fixed::kNoSuchDirectory,
};

// The failure, its message completed by name.
Failure FailureOf(const FixedFailure& fixed, const std::string& name = std::string());

[[noreturn]] void ThrowTooManyFiles();
[[noreturn]] void ThrowNameHoldsZeroByte();
[[noreturn]] void ThrowInvalidRange();
[[noreturn]] void ThrowNullArgument();
[[noreturn]] void ThrowMemoryLimit();
[[noreturn]] void ThrowArchiveIsInput();
// printableName as the console may show it.
[[noreturn]] void ThrowNotAnArchive(const std::string& printableName);
[[noreturn]] void ThrowCantOpenOutput();
[[noreturn]] void ThrowCantReadInput();
[[noreturn]] void ThrowCantWrite();
// The one reaction to memory that cannot be had, wherever it runs out.
[[noreturn]] void ThrowNotEnoughMemory();
[[noreturn]] void ThrowInterrupted();
// check names the broken invariant and where it is checked.
[[noreturn]] void ThrowInternalError(const std::string& check);
// printableName: the output directory as the console may show it.
[[noreturn]] void ThrowNoSuchDirectory(const std::string& printableName);
[[noreturn]] void ThrowCantOpenInput();
[[noreturn]] void ThrowInvalidSignature();
// The one reaction to a coded stream that the packer cannot have written.
// Inline: the decoding loops check for it at every step, and a throw in
// place, which the compiler knows to be cold, leaves their fast path as it
// is; a call to a function of another file made unpacking execute 0.8%
// more instructions.
[[noreturn]] inline void ThrowDamaged() {
  throw Failure(fixed::kDamagedArchive.kind, fixed::kDamagedArchive.message,
                fixed::kDamagedArchive.status);
}

}  // namespace zelk

#endif
