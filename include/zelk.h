// zelk: a block-sorting file archiver, as a library.
//
// The command-line program is a thin shell over these calls; programs that
// embed the codec get every failure back as a zelk::Failure instead of an
// exit, and choose where (or whether) progress is printed.
#ifndef ZELK_H
#define ZELK_H

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk {

// Exit statuses of the command: a usage error, and every other fatal failure.
constexpr int kStatusUsage = -1;
constexpr int kStatusFatal = -2;

constexpr int32_t kDefaultBlockSize = 4 << 20;
constexpr int32_t kMaxBlockSize = 256 << 20;
constexpr int kMaxFiles = 255;  // the entry count is one byte

// A failure of the codec: the message exactly as the command prints it
// (it begins with "\n") and the status the command ends with.
class Failure : public std::runtime_error {
 public:
  Failure(const std::string& message, int status)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

struct PackOptions {
  int32_t blockSize = kDefaultBlockSize;  // 1 to kMaxBlockSize bytes
  std::FILE* console = nullptr;           // progress and timings; null is silent
};

struct UnpackOptions {
  std::FILE* console = nullptr;
  // Restored files go to "_" + stored name, relative to this directory.
  std::string directory = ".";
};

// Packs the files, in order, into a new archive. A file that cannot be opened
// is stored as a failed entry. Returns 0; throws Failure on a fatal error.
int PackArchive(const std::string& archive, const std::vector<std::string>& files,
                const PackOptions& options = PackOptions());

// Restores every stored file of the archive. Returns 0, or kStatusFatal when
// some entries could not be written (an unsafe name, a file that cannot be
// created) while the rest were restored. Throws Failure on a fatal error, such
// as a damaged archive; the entry being restored then is removed.
int UnpackArchive(const std::string& archive, const UnpackOptions& options = UnpackOptions());

}  // namespace zelk

#endif
