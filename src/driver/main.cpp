// The zelk command: parses the command line, runs the codec, prints the
// messages and ends the process with the codec's status.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zelk.h>

#include "driver/platform.h"

namespace {

constexpr char kBanner[] = "Zelk v0.34beta\tblock-sorting file archiver";
constexpr char kUsage[] =
    "\nCall format:\nzelk {e|d} [-bSize] <arch> [<file1> ...]\nDefault: -b4m or -b4096k";

// Prints the message, waits for one character, ends the process.
[[noreturn]] void Fail(const char* message, int status) {
  std::fputs(message, stdout);
  std::getchar();
  std::exit(status);
}

// -b<digits><unit>: 'm' for MiB, anything else for KiB, in 32-bit
// arithmetic that wraps, as sizes have always been read.
int32_t ParseBlockOption(const char* option) {
  if (option[1] != 'b') {
    std::fputs("\nInvalid flag", stdout);
    return zelk::kDefaultBlockSize;
  }
  uint32_t size = 0;
  const char* p = option + 2;
  for (; *p >= '0' && *p <= '9'; p++) size = size * 10 + static_cast<uint32_t>(*p - '0');
  size <<= (*p == 'm') ? 20 : 10;
  if (size == 0 || size > static_cast<uint32_t>(zelk::kMaxBlockSize)) {
    std::fputs("\nInvalid range, assuming default", stdout);
    return zelk::kDefaultBlockSize;
  }
  return static_cast<int32_t>(size);
}

int Pack(int argc, char** argv) {
  zelk::PackOptions options;
  options.console = stdout;
  int archiveArg = 2;
  if (argv[2][0] == '-') {
    archiveArg = 3;
    if (archiveArg >= argc) Fail(kUsage, zelk::kStatusUsage);
    options.blockSize = ParseBlockOption(argv[2]);
  }
  std::vector<std::string> files(argv + archiveArg + 1, argv + argc);
  return zelk::PackArchive(argv[archiveArg], files, options);
}

// d restores, t tests, l lists; the archive is the second argument, and any
// further ones are ignored.
int Read(char mode, char** argv) {
  zelk::UnpackOptions options;
  options.console = stdout;
  if (mode == 't') return zelk::TestArchive(argv[2], options);
  if (mode == 'l') {
    zelk::ListArchive(argv[2], options);
    return 0;
  }
  return zelk::UnpackArchive(argv[2], options);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t start = zelk::Ticks();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::fputs(kBanner, stdout);
  if (argc < 3) Fail(kUsage, zelk::kStatusUsage);
  int status = 0;
  try {
    char mode = argv[1][0];
    if (mode == 'e')
      status = Pack(argc, argv);
    else if (mode == 'd' || mode == 't' || mode == 'l')
      status = Read(mode, argv);
  } catch (const zelk::Failure& failure) {
    Fail(failure.what(), failure.status());
  }
  std::printf("\nTotal time: %lums\n", static_cast<unsigned long>(zelk::Ticks() - start));
  return status;
}
