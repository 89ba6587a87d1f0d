// Names as the console shows them, so that a name cannot drive the terminal
// it is printed on.
#ifndef ZELK_ARCHIVE_PRINTABLE_NAME_H
#define ZELK_ARCHIVE_PRINTABLE_NAME_H

#include <string>

namespace zelk {

// The name with '?' for every C0 control byte and DEL, every C1 control
// written in UTF-8 (U+0080 to U+009F), and every byte that is not part of a
// valid UTF-8 sequence; valid UTF-8 is kept as it is, whatever the locale.
std::string PrintableName(const std::string& name);

}  // namespace zelk

#endif
