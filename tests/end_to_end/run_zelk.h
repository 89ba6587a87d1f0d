// Running the zelk command as a user does, for the end-to-end suites: in a
// scratch directory of its own, standard input from /dev/null (so the wait
// for a key after a failure ends at once), standard output and the exit
// status as the shell sees them captured.
#ifndef ZELK_TESTS_END_TO_END_RUN_ZELK_H
#define ZELK_TESTS_END_TO_END_RUN_ZELK_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelk::test {

struct Outcome {
  int status = -1;     // 0 to 255, as the shell sees it; 128 + signal when killed
  std::string output;  // standard output
};

// Runs the binary named by ZELK_BINARY with the arguments in directory. A run
// still going after limitSeconds is killed, so a hang fails instead of
// stalling the suite.
Outcome RunZelk(const std::string& directory, const std::vector<std::string>& args,
                int limitSeconds = 120);

// The output with what varies from run to run masked: the credits after the
// banner's tab become "*", every millisecond count "#".
std::string Masked(const std::string& output);
constexpr char kBanner[] = "Zelk v0.34beta\t*";
constexpr char kTotalTime[] = "\nTotal time: #ms\n";
constexpr char kUsage[] =
    "\nCall format:\nzelk {e|d} [-bSize] <arch> [<file1> ...]\nDefault: -b4m or -b4096k";

// The block line of a packing run, as the memory estimate gives it.
std::string BlockLine(uint32_t blockSize);

// A fresh directory below $TMPDIR (or /tmp), removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The value of an environment variable that the test registration sets;
// throws when it is missing, so the test fails instead of passing unseen.
std::string RequiredEnv(const char* name);

std::string ReadFile(const std::string& path);
// Writes the bytes, making missing parent directories.
void WriteFile(const std::string& path, const std::string& bytes);

// Everything below directory: relative path -> content for regular files,
// relative path + "/" -> "" for directories.
using Tree = std::map<std::string, std::string>;
Tree ReadTree(const std::string& directory);

// The 10 header bytes of an archive.
std::string ArchiveHeader(uint32_t blockSize, uint8_t entries);

}  // namespace zelk::test

#endif
