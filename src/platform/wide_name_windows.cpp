/*
 * Converts names in two calls each, the first measuring and the second filling a string of that
 * size. Lengths are passed explicitly, so no terminator is counted. Widen refuses malformed input,
 * while Narrow passes no such flag.
 */
#include "platform/wide_name.h"

#include <windows.h>

namespace zelk {

bool Widen(const std::string& name, std::wstring& wide) {
  wide.clear();
  // The API reports a zero length as an error, so the empty name is answered here.
  if (name.empty()) return true;
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                   static_cast<int>(name.size()), nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<size_t>(length));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                             static_cast<int>(name.size()), &wide[0], length) == length;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string name(static_cast<size_t>(length > 0 ? length : 0), '\0');
  // A failed measurement returns an empty string.
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &name[0], length,
                        nullptr, nullptr);
  return name;
}

}  // namespace zelk
