// Windows: names between UTF-8, as zelk stores and passes them, and UTF-16,
// as the wide API takes them.
#ifndef ZELK_PLATFORM_WIDE_NAME_H
#define ZELK_PLATFORM_WIDE_NAME_H

#include <string>

namespace zelk {

// False when the bytes are not valid UTF-8: such a name cannot be opened.
bool Widen(const std::string& name, std::wstring& wide);

std::string Narrow(const std::wstring& wide);

}  // namespace zelk

#endif
