/*
 * Starts the binary in a child process, collects its standard output through a pipe and turns its
 * end into a shell-style status. The constructor forks; WaitForOutput and Finish both pull output
 * through ReadMore, which appends to the one run_ that Finish returns. Finish reaps the child and
 * clears pid_, which is how the destructor knows whether a run is still to be killed. The
 * remaining helpers build inputs and expected values: scratch directories, file trees, archive
 * headers and masked output.
 */
#include "end_to_end/run_zelk.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace zelk::test {

namespace fs = std::filesystem;

std::string RequiredEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value)
    throw std::runtime_error(std::string(name) + " is not set; run the suite through ctest");
  return value;
}

ZelkProcess::ZelkProcess(const std::string& directory, const std::vector<std::string>& args,
                         const ChildSetUp& setUp) {
  std::string binary = RequiredEnv("ZELK_BINARY");
  // execv wants writable, null-terminated char pointers, so they point into binary and copies,
  // which must not change afterwards. All of it is built before the fork, leaving the child little
  // to do.
  std::vector<char*> argv{binary.data()};
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int in = open("/dev/null", O_RDONLY);
    // The directory changes before execv, so a relative ZELK_BINARY would be looked up from there.
    if (in < 0 || dup2(in, 0) < 0 || dup2(pipeFds[1], 1) < 0 || chdir(directory.c_str()) != 0)
      _exit(127);
    // Descriptor 1 still holds the pipe. A reading end left open here would keep the child from
    // getting SIGPIPE after CloseOutput.
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (setUp) setUp();
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  // While the parent held a writing end, read would never report the end of the output.
  close(pipeFds[1]);
  output_ = pipeFds[0];
}

ZelkProcess::~ZelkProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Finish();
  }
  if (output_ >= 0) close(output_);
}

bool ZelkProcess::ReadMore(std::chrono::steady_clock::time_point deadline) {
  if (output_ < 0) return false;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{output_, POLLIN, 0};
    // Clamped at zero because a negative timeout makes poll wait forever; past the deadline it
    // still picks up what is already there.
    int ready = poll(&readable, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready == 0) return false;
    // A failed poll takes the same path as a failed read, so an interruption of either one retries
    // with the time left.
    ssize_t got = ready < 0 ? -1 : read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      outputEnded_ = true;
      return false;
    }
    run_.output.append(buffer, static_cast<size_t>(got));
    return true;
  }
}

bool ZelkProcess::WaitForOutput(const std::string& text, size_t count, int limitSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  // Counts over everything read so far, so text split between two reads, or printed before the
  // call, is found. Matches do not overlap, and text must not be empty.
  auto seen = [&] {
    size_t found = 0;
    for (size_t at = run_.output.find(text); at != std::string::npos;
         at = run_.output.find(text, at + text.size()))
      found++;
    return found >= count;
  };
  while (!seen())
    if (!ReadMore(deadline)) return false;
  return true;
}

void ZelkProcess::Signal(int signal) { kill(pid_, signal); }

void ZelkProcess::CloseOutput() {
  close(output_);
  // Makes ReadMore return at once and keeps the destructor from closing the descriptor twice.
  // outputEnded_ stays false, so Finish polls for the exit instead.
  output_ = -1;
}

Outcome ZelkProcess::Finish(int limitSeconds) {
  // Read until the child's output closes; past the deadline the child is
  // killed. Once the test has closed the output, the end is the exit.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  while (ReadMore(deadline)) {
  }
  int status = 0;
  // Zero means not reaped yet. If the output ended, the loop is skipped and the blocking waitpid
  // below collects the child; if the loop reaped it, that second wait must not run.
  pid_t ended = 0;
  while (!outputEnded_ && (ended = waitpid(pid_, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    usleep(10000);
  if (!outputEnded_ && ended == 0) {
    run_.output += "\n[killed: still running after " + std::to_string(limitSeconds) + " s]";
    kill(pid_, SIGKILL);
  }
  if (ended == 0)
    while (waitpid(pid_, &status, 0) < 0)
      if (errno != EINTR) throw std::runtime_error("waitpid failed");
  // The number may be reused once the child is reaped, so the destructor must not signal it.
  pid_ = -1;
  // SIGTERM, signal 15, gives 143.
  run_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run_;
}

Outcome RunZelk(const std::string& directory, const std::vector<std::string>& args,
                int limitSeconds, const ChildSetUp& setUp) {
  return ZelkProcess(directory, args, setUp).Finish(limitSeconds);
}

std::string Masked(const std::string& output) {
  static const std::regex credits("^(Zelk v0\\.34beta\t)[^\n]*");
  // The prefix is captured and put back, so "\t12ms" becomes "\t#ms", while digits after other
  // text stay.
  static const std::regex millis("(\t|Total time: )[0-9]+ms");
  std::string masked = std::regex_replace(output, credits, "$1*",
                                          std::regex_constants::format_first_only);
  return std::regex_replace(masked, millis, "$1#ms");
}

std::string BlockLine(uint32_t blockSize) {
  // The buffers (6 bytes per block byte and the margin with its spare
  // byte), the transform's tables and the distance coder's record.
  uint64_t estimate = 6 * uint64_t{blockSize} + 4005 + 525320 + 30256;
  // Both figures round down: a block size of 1024 gives 565725 bytes, shown as "0m" and "552k".
  return "\nblock: " + std::to_string(blockSize >> 20) + "m, memory: " +
         std::to_string(estimate >> 10) + "k";
}

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelk-e2e.XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Tree ReadTree(const std::string& directory) {
  Tree tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(directory)) {
    std::string relative = fs::relative(e.path(), directory).string();
    // The trailing slash tells a directory from an empty file, as both map to "".
    if (e.is_directory())
      tree[relative + "/"] = "";
    else
      tree[relative] = ReadFile(e.path().string());
  }
  return tree;
}

std::string ArchiveHeader(uint32_t blockSize, uint8_t entries) {
  std::string header = "!zelk";
  // Lowest byte first: 1024 is stored as 0, 4, 0, 0.
  for (int i = 0; i < 4; i++) header.push_back(static_cast<char>(blockSize >> (8 * i)));
  header.push_back(static_cast<char>(entries));
  return header;
}

}  // namespace zelk::test
