// The archive's framing: a 10-byte header, then per file argument a flag
// byte and, for a stored file, its name with a zero byte and its coded stream.
#ifndef ZELK_ARCHIVE_ARCHIVE_FORMAT_H
#define ZELK_ARCHIVE_ARCHIVE_FORMAT_H

#include <cstdint>

namespace zelk {

constexpr char kSignature[] = "!zelk";
constexpr int kSignatureLength = 5;
constexpr int kHeaderLength = 10;
constexpr uint8_t kStoredFlag = 0x00;
constexpr uint8_t kFailedFlag = 0xFF;

}  // namespace zelk

#endif
