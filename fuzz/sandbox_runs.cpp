// The sandbox's runs and their checks, the same on every system.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <zelk.h>

#include "fuzz/sandbox.h"

namespace zelk::fuzz {

// Unpacks, tests and lists the sandbox's archive with the console output captured, and compares
// the three outcomes. Unpack, Test and List each pass a callback to ReadInto, which fills in the
// options, turns a thrown Failure into fields of the result and collects the console text last.
// Disagreement takes the three results and describes the first mismatch, with elapsed times masked
// by WithoutTimes.
void Fault(const std::string& what) {
  std::fprintf(stderr, "fault: %s\n", what.c_str());
  std::abort();
}

namespace {

// A console in memory; Windows has no stream into memory, so there it is
// a temporary file of a name of its own (tmpfile's names collide between
// the suite's processes), removed when closed, read back.
#ifdef _WIN32
std::FILE* OpenConsoleFile() {
  // The counter separates consoles made within one process, the random number those of different
  // processes.
  static std::atomic<unsigned> made{0};
  std::random_device random;
  std::string name = (std::filesystem::temp_directory_path() /
                      ("zelk-console-" + std::to_string(random()) + "-" +
                       std::to_string(made++)))
                         .string();
  // The mode opens for writing and reading back; T asks the C runtime to keep the data off the
  // disk where it can, and D deletes the file on closing.
  return std::fopen(name.c_str(), "w+bTD");
}
#endif

// Text closes the stream, so it may be called only once, after the last write.
struct Console {
#ifdef _WIN32
  std::FILE* file = OpenConsoleFile();
  std::string Text() {
    if (!file) Fault("cannot make a console file");
    std::string text;
    std::rewind(file);
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    std::fclose(file);
    return text;
  }
#else
  char* text = nullptr;
  size_t size = 0;
  // Must be declared after text and size: members are initialized in order, and the stream keeps
  // the addresses of both. They are valid only after a flush or close, hence the fclose before the
  // copy.
  std::FILE* file = open_memstream(&text, &size);
  std::string Text() {
    std::fclose(file);
    std::string copy(text, size);
    std::free(text);
    return copy;
  }
#endif
};

// Runs read(options, result) with the console in memory and directory as
// the output directory.
template <typename Read>
Sandbox::Unpacked ReadInto(const std::string& directory, Read read) {
  Console console;
  UnpackOptions options;
  options.console = console.file;
  options.directory = directory;
  Sandbox::Unpacked result;
  try {
    result.status = read(options, result);
  } catch (const Failure& failure) {
    result.status = failure.status();
    result.kind = failure.kind();
    result.failure = failure.what();
  }
  // Reached with or without a failure, so lines printed before a failure are kept and the stream
  // is closed on both paths.
  result.console = console.Text();
  return result;
}

}  // namespace

Sandbox::Unpacked Sandbox::Unpack() const {
  return ReadInto(scratch(), [&](const UnpackOptions& options, Unpacked&) {
    return UnpackArchive(archive(), options);
  });
}

Sandbox::Unpacked Sandbox::Test() const {
  return ReadInto(scratch(), [&](const UnpackOptions& options, Unpacked&) {
    return TestArchive(archive(), options);
  });
}

Sandbox::Unpacked Sandbox::List() const {
  return ReadInto(scratch(), [&](const UnpackOptions& options, Unpacked& result) {
    // When ListArchive throws, this assignment does not happen and the listing stays empty.
    result.listing = ListArchive(archive(), options);
    return 0;
  });
}

std::string WithoutTimes(const std::string& console) {
  std::string masked;
  for (size_t i = 0; i < console.size(); i++) {
    masked.push_back(console[i]);
    if (console[i] != '\t') continue;
    size_t end = i + 1;
    while (end < console.size() && console[end] >= '0' && console[end] <= '9') end++;
    // For "\t12ms" the tab is kept, "#" replaces the digits and i moves to the last digit, so the
    // loop goes on with "ms" and the result is "\t#ms". Digits without "ms" after them are copied
    // unchanged.
    if (end > i + 1 && console.compare(end, 2, "ms") == 0) {
      masked += "#";
      i = end - 1;
    }
  }
  return masked;
}

std::string Disagreement(const Sandbox::Unpacked& unpacked, const Sandbox::Unpacked& tested,
                         const Sandbox::Unpacked& listed) {
  // Failures are recognized by their exact text, leading line break included, so a message
  // reworded in the codec must be changed here too.
  bool fileFailed = unpacked.failure == "\nCan't write output" ||
                    unpacked.console.find("\nCan't create") != std::string::npos;
  if (!fileFailed && (tested.status != unpacked.status || tested.failure != unpacked.failure ||
                      WithoutTimes(tested.console) != WithoutTimes(unpacked.console)))
    return "testing ended with \"" + tested.failure + "\", unpacking with \"" +
           unpacked.failure + "\"";
  bool listingMayPass = unpacked.failure.empty() || unpacked.failure == "\nDamaged archive" ||
                        unpacked.failure == "\nCan't write output";
  // A listing that succeeded needs one of the three outcomes above; one that failed needs the same
  // message as unpacking. Listing "\nDamaged archive" against a clean unpacking is thus a
  // disagreement.
  if (listed.failure.empty() ? !listingMayPass : listed.failure != unpacked.failure)
    return "listing ended with \"" + listed.failure + "\", unpacking with \"" +
           unpacked.failure + "\"";
  return "";
}

bool RunsCostlyChecks(const uint8_t* data, size_t size, uint32_t share) {
#ifdef ZELK_FUZZ_SAMPLING
  // This is the 32-bit FNV-1a hash; the unsigned product wraps by design. A share of 32 picks
  // about one input in 32, and share must not be 0.
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 16777619u;
  return hash % share == 0;
#else
  (void)data;
  (void)size;
  (void)share;
  return true;
#endif
}

}  // namespace zelk::fuzz
