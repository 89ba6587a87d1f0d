/*
 * One pass over the bytes: ASCII is judged byte by byte, anything higher by the sequence check,
 * whose result decides how far the pass moves on.
 */
#include "archive/printable_name.h"

#include <cstdint>

namespace zelk {
namespace {

// The length of the valid UTF-8 sequence at s[i], or 0. The second byte's
// range excludes overlong forms, surrogates and code points above U+10FFFF.
size_t Utf8Length(const std::string& s, size_t i) {
  // Past the end reads as 0, which no continuation range admits, so a sequence cut off by the end
  // of the name is invalid.
  auto at = [&](size_t k) -> uint8_t { return i + k < s.size() ? static_cast<uint8_t>(s[i + k]) : 0; };
  uint8_t lead = at(0);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  uint8_t low = 0x80, high = 0xBF;
  if (lead < 0xC2 || lead > 0xF4) return 0;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (at(1) < low || at(1) > high) return 0;
  for (size_t k = 2; k < length; k++)
    if (at(k) < 0x80 || at(k) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string PrintableName(const std::string& name) {
  std::string shown;
  for (size_t i = 0; i < name.size();) {
    uint8_t c = static_cast<uint8_t>(name[i]);
    if (c < 0x80) {
      shown.push_back(c < 0x20 || c == 0x7F ? '?' : name[i]);
      i++;
      continue;
    }
    size_t length = Utf8Length(name, i);
    bool c1Control = c == 0xC2 && length == 2 && static_cast<uint8_t>(name[i + 1]) <= 0x9F;
    // An invalid byte is skipped alone, so E2 41 gives "?A"; a C1 control goes whole, so C2 9B
    // gives one mark, not two.
    if (length == 0 || c1Control) {
      shown.push_back('?');
      i += length == 0 ? 1 : length;
    } else {
      shown.append(name, i, length);
      i += length;
    }
  }
  return shown;
}

}  // namespace zelk
