/*
 * Builds the name from the leaf's start and six characters drawn from a mix of clock, process and
 * attempt.
 */
#include "platform/temporary_name.h"

#include <chrono>

namespace zelk {

std::string TemporaryName(const std::string& leaf, uint32_t process, int attempt) {
  constexpr size_t kLeafPrefix = 200;
  static const char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (uint64_t{process} << 32) ^ static_cast<uint64_t>(attempt);
  // splitmix64's finaliser spreads every input bit over the letters.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  // At most 1 + 200 + 6 + 6 = 213 bytes. The cut counts bytes, so it may split a multibyte
  // character.
  std::string name = "." + leaf.substr(0, kLeafPrefix) + ".zelk-";
  for (int i = 0; i < 6; i++, x /= 62) name.push_back(kLetters[x % 62]);
  return name;
}

}  // namespace zelk
