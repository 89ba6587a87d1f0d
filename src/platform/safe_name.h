// Which stored names may be restored: a restored name is a path below the
// output directory on every system, naming nothing but a file there.
#ifndef ZELK_PLATFORM_SAFE_NAME_H
#define ZELK_PLATFORM_SAFE_NAME_H

#include <string>

namespace zelk {

// Whether restoring the stored name as "_" + stored could leave the output
// directory or name something other than a file in it, on this system.
// Everywhere: a ".." component ("_../x" starts with the component "_..",
// which stays). On Windows also what UnsafeOnWindows refuses.
bool IsUnsafeStoredName(const std::string& stored);

// The names that Windows would take for something other than a file below
// the folder: a stored name starting with two separators (UNC and device
// paths, \\server\, \\?\, \\.\), and in the restored name, split at '\' and
// '/', a ".." component, a ':' anywhere (a drive, an alternate data
// stream), a reserved device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9,
// CONIN$, CONOUT$) with any extension in any case, or a component ending in
// a dot or a space. Told on every system, applied on Windows.
bool UnsafeOnWindows(const std::string& stored);

}  // namespace zelk

#endif
