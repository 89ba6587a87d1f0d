/*
 * Judges a stored name by splitting it at separators and testing its components. The tests run on
 * "_" + stored, the name as restored, so "../x" splits into "_.." and "x" and passes, while
 * "a/../x" still holds a ".." and is refused.
 */
#include "platform/safe_name.h"

#include <cctype>

namespace zelk {
namespace {

// Calls visit(component) for each part of path between separators.
template <typename Visit>
void ForEachComponent(const std::string& path, const char* separators, Visit visit) {
  size_t begin = 0;
  // The <= makes an empty path, or one ending in a separator, yield a last empty component.
  while (begin <= path.size()) {
    size_t end = path.find_first_of(separators, begin);
    if (end == std::string::npos) end = path.size();
    visit(path.substr(begin, end - begin));
    begin = end + 1;
  }
}

bool IsReservedDevice(const std::string& component) {
  // Cut at the first dot, then strip spaces, so "nul .tar.gz" is compared as "NUL".
  std::string base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

bool ClimbsOut(const std::string& path, const char* separators) {
  bool unsafe = false;
  ForEachComponent(path, separators, [&](const std::string& part) { unsafe |= part == ".."; });
  return unsafe;
}

}  // namespace

bool UnsafeOnWindows(const std::string& stored) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  // Tested before "_" goes in front: afterwards the two separators only yield an empty component,
  // which the loop below skips.
  if (stored.size() >= 2 && separator(stored[0]) && separator(stored[1])) return true;
  bool unsafe = ClimbsOut("_" + stored, "/\\");
  ForEachComponent("_" + stored, "/\\", [&](const std::string& part) {
    // back() needs at least one character.
    if (part.empty()) return;
    unsafe |= part.find(':') != std::string::npos || IsReservedDevice(part) ||
              part.back() == '.' || part.back() == ' ';
  });
  return unsafe;
}

bool IsUnsafeStoredName(const std::string& stored) {
#ifdef _WIN32
  return UnsafeOnWindows(stored);
#else
  return ClimbsOut("_" + stored, "/");
#endif
}

}  // namespace zelk
