// Invariant checks that stay active in every build. A broken invariant is a
// fault of the codec, not of its input: it ends the call with the fixed
// failure kInternalError, which names the check, so a program that embeds
// the library is not aborted and no archive is written from a wrong
// transform.
#ifndef ZELK_PLATFORM_CHECK_H
#define ZELK_PLATFORM_CHECK_H

namespace zelk {

[[noreturn]] void FailCheck(const char* condition, const char* file, int line);

}  // namespace zelk

#define ZELK_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::zelk::FailCheck(#condition, __FILE__, __LINE__))

#endif
