/*
 * Turns a broken invariant into an internal error whose text is "condition (file:line)".
 */
#include "platform/check.h"

#include <string>

#include "platform/failures.h"

namespace zelk {

void FailCheck(const char* condition, const char* file, int line) {
  ThrowInternalError(std::string(condition) + " (" + file + ":" + std::to_string(line) + ")");
}

}  // namespace zelk
