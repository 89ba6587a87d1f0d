// Running the zelk command as a user does, for the end-to-end suites: in a
// scratch directory of its own, standard input from /dev/null (NUL on
// Windows: not a terminal, so a failure does not wait for a key), standard
// output and the exit status as the shell sees them captured.
#ifndef ZELK_TESTS_END_TO_END_RUN_ZELK_H
#define ZELK_TESTS_END_TO_END_RUN_ZELK_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zelk::test {

struct Outcome {
  int status = -1;     // 0 to 255, as the shell sees it; 128 + signal when killed
  std::string output;  // standard output
};

// Runs in the child between fork and exec, after the standard streams are
// set: a resource limit, another standard input. POSIX only.
using ChildSetUp = std::function<void()>;

// A run of the binary named by ZELK_BINARY that the test can watch and steer
// while it goes on. A run still going at the end is killed.
class ZelkProcess {
 public:
  ZelkProcess(const std::string& directory, const std::vector<std::string>& args,
              const ChildSetUp& setUp = {});
  ZelkProcess(const ZelkProcess&) = delete;
  ZelkProcess& operator=(const ZelkProcess&) = delete;
  ~ZelkProcess();

  // Reads standard output until text has appeared count times or the output
  // ends; false when it did not appear (a hang ends after limitSeconds).
  bool WaitForOutput(const std::string& text, size_t count = 1, int limitSeconds = 60);
  void Signal(int signal);  // POSIX only
  // Closes the reading end of standard output, as `| head` does when it
  // has read enough: the next write raises SIGPIPE.
  void CloseOutput();
  // Reads the rest of the output and waits for the end; a run still going
  // after limitSeconds is killed, so a hang fails instead of stalling the
  // suite.
  Outcome Finish(int limitSeconds = 120);

 private:
  // Reads what is there, waiting at most until the deadline; false at the
  // end of the output or past the deadline.
  bool ReadMore(std::chrono::steady_clock::time_point deadline);

  // The process and the reading end of its output: a pid and a descriptor
  // on POSIX, handles on Windows.
  intptr_t process_ = -1;
  intptr_t output_ = -1;
  bool outputEnded_ = false;  // the child closed it: it has exited or is exiting
  Outcome run_;
};

// Runs the binary with the arguments in directory to its end.
Outcome RunZelk(const std::string& directory, const std::vector<std::string>& args,
                int limitSeconds = 120, const ChildSetUp& setUp = {});

// Sets the variable for the runs that follow; a null value unsets it.
void SetEnvironment(const char* name, const char* value);

// A stdio stream that collects what is written to it, for a console.
class CapturedConsole {
 public:
  CapturedConsole();
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;
  ~CapturedConsole();
  std::FILE* file() const { return file_; }
  // Closes the stream; everything written to it.
  std::string Close();

 private:
  std::FILE* file_ = nullptr;
  char* text_ = nullptr;
  size_t size_ = 0;
};

// Makes a FIFO; false where there are none (Windows).
bool MakeFifo(const std::string& path);

// The output with what varies from run to run masked: the credits after the
// banner's tab become "*", every millisecond count "#".
std::string Masked(const std::string& output);
constexpr char kBanner[] = "Zelk v0.34beta\t*";
constexpr char kTotalTime[] = "\nTotal time: #ms\n";
constexpr char kUsage[] =
    "\nCall format:\nzelk {e|d} [-bSize] <arch> [<file1> ...]\nDefault: -b4m or -b4096k";

// The block line of a packing run, as the memory estimate gives it.
std::string BlockLine(uint32_t blockSize);

// A fresh directory below $ZELK_SCRATCH or $TMPDIR (or the system's
// temporary folder), removed with everything in it.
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
// Text-like bytes: words from a small vocabulary, so blocks sort deep.
std::string Words(size_t size, uint32_t seed);

// Everything below directory: relative path -> content for regular files,
// relative path + "/" -> "" for directories.
using Tree = std::map<std::string, std::string>;
Tree ReadTree(const std::string& directory);

// The 10 header bytes of an archive.
std::string ArchiveHeader(uint32_t blockSize, uint8_t entries);

}  // namespace zelk::test

#endif
