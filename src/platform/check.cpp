#include "platform/check.h"

#include <string>

namespace zelk {

void FailCheck(const char* condition, const char* file, int line) {
  throw Failure(FailureKind::kInternal,
                "\nInternal error: " + std::string(condition) + " (" + file + ":" +
                    std::to_string(line) + ")",
                kStatusFatal);
}

}  // namespace zelk
