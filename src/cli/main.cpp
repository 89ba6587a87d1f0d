// The zelk command: parses the command line, runs the codec, prints the
// messages and ends the process with the codec's status, or by the signal
// that interrupted it.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <zelk.h>

#include "platform/console.h"
#include "platform/failures.h"
#include "platform/stop_signals.h"
#include "platform/ticks.h"

namespace {

constexpr char kBanner[] = "Zelk v0.34beta\tblock-sorting file archiver";
constexpr char kUsage[] =
    "\nCall format:\nzelk {e|d} [-bSize] <arch> [<file1> ...]\nDefault: -b4m or -b4096k";

// Prints the message, waits for a key when someone at a terminal can press
// one, ends the process.
[[noreturn]] void Fail(const char* message, int status) {
  std::fputs(message, stdout);
  if (zelk::InputIsTerminal()) zelk::WaitForKey();
  std::exit(status);
}

// The signal that asked the run to stop; the codec's threads read it and
// unwind, removing what they were writing.
std::atomic<int> interruption{0};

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

// ZELK_THREADS=N: pack and unpack on N threads; unset, or anything but a positive
// count, leaves the choice to the library.
int ThreadsFromEnvironment() {
  const char* value = std::getenv("ZELK_THREADS");
  if (!value || !*value) return 0;
  char* end;
  long threads = std::strtol(value, &end, 10);
  return (*end == 0 && threads > 0 && threads <= 4096) ? static_cast<int>(threads) : 0;
}

int Pack(const std::vector<std::string>& argv) {
  int argc = static_cast<int>(argv.size());
  zelk::PackOptions options;
  options.console = stdout;
  options.threads = ThreadsFromEnvironment();
  options.interrupted = &interruption;
  int archiveArg = 2;
  if (argv[2][0] == '-') {
    archiveArg = 3;
    if (archiveArg >= argc) Fail(kUsage, zelk::kStatusUsage);
    options.blockSize = ParseBlockOption(argv[2].c_str());
  }
  std::vector<std::string> files(argv.begin() + archiveArg + 1, argv.end());
  return zelk::PackArchive(argv[archiveArg], files, options);
}

// d restores, t tests, l lists; the archive is the second argument, and any
// further ones are ignored.
int Read(char mode, const std::vector<std::string>& argv) {
  zelk::UnpackOptions options;
  options.console = stdout;
  options.interrupted = &interruption;
  options.threads = ThreadsFromEnvironment();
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
  std::vector<std::string> args = zelk::StartConsole(argc, argv);
  argc = static_cast<int>(args.size());
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::fputs(kBanner, stdout);
  if (argc < 3) Fail(kUsage, zelk::kStatusUsage);
  int status = 0;
  try {
    zelk::StopSignals scope(interruption);
    char mode = args[1][0];
    if (mode == 'e')
      status = Pack(args);
    else if (mode == 'd' || mode == 't' || mode == 'l')
      status = Read(mode, args);
  } catch (const zelk::Failure& failure) {
    if (failure.status() == zelk::kStatusInterrupted) {
      std::fputs(failure.what(), stdout);
      zelk::EndByStopSignal(interruption.load());
    }
    Fail(failure.what(), failure.status());
  } catch (const std::bad_alloc&) {
    Fail(zelk::fixed::kNotEnoughMemory.message, zelk::fixed::kNotEnoughMemory.status);
  }
  std::printf("\nTotal time: %lums\n", static_cast<unsigned long>(zelk::Ticks() - start));
  return status;
}
