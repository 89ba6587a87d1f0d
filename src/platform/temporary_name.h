// The name of a file written beside the one it is to replace.
#ifndef ZELK_PLATFORM_TEMPORARY_NAME_H
#define ZELK_PLATFORM_TEMPORARY_NAME_H

#include <cstdint>
#include <string>

namespace zelk {

// Names to try for a temporary file before giving up.
constexpr int kNameAttempts = 64;

// ".<leaf>.zelk-XXXXXX": six letters or digits that differ from attempt to
// attempt and from process to process; creating the file exclusively, not
// the letters, keeps the name unique. The leaf's part is enough to tell what
// the file belongs to and short enough that the name stays within the 255
// bytes a component may have.
std::string TemporaryName(const std::string& leaf, uint32_t process, int attempt);

}  // namespace zelk

#endif
