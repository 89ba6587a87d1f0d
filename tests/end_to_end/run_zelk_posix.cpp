// Running the command on POSIX: fork, exec, a pipe for its output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "end_to_end/run_zelk.h"

namespace zelk::test {

ZelkProcess::ZelkProcess(const std::string& directory, const std::vector<std::string>& args,
                         const ChildSetUp& setUp) {
  // Looked up before the fork, so a missing variable throws in the test and not in the child. A
  // relative path would be resolved after the chdir, from directory.
  std::string binary = RequiredEnv("ZELK_BINARY");
  std::vector<char*> argv{binary.data()};
  // execv wants pointers to mutable characters, so the arguments are copied; the copies must
  // outlive argv.
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  process_ = static_cast<intptr_t>(fork());
  if (process_ < 0) throw std::runtime_error("fork failed");
  if (process_ == 0) {
    int in = open("/dev/null", O_RDONLY);
    // The child leaves through _exit, which skips the exit handlers and stdio buffers it inherited
    // from the test. Status 127 is what a shell gives for a command it cannot find.
    if (in < 0 || dup2(in, 0) < 0 || dup2(pipeFds[1], 1) < 0 || chdir(directory.c_str()) != 0)
      _exit(127);
    // Were the child to keep this reading end, CloseOutput in the parent would not make its writes
    // raise SIGPIPE.
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (setUp) setUp();
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // With a writing end still open here, the parent would not see the end of the output when the
  // child exits.
  close(pipeFds[1]);
  output_ = pipeFds[0];
}

ZelkProcess::~ZelkProcess() {
  if (process_ > 0) {
    // Finish then reaps the killed child, so that no zombie stays behind.
    kill(static_cast<pid_t>(process_), SIGKILL);
    Finish();
  }
  if (output_ >= 0) close(static_cast<int>(output_));
}

bool ZelkProcess::ReadMore(std::chrono::steady_clock::time_point deadline) {
  if (output_ < 0) return false;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{static_cast<int>(output_), POLLIN, 0};
    // A negative timeout would make poll wait without limit, so a deadline already past becomes 0:
    // take what is there, but do not wait.
    int ready = poll(&readable, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    // outputEnded_ stays false here, which is how Finish tells a passed deadline from a closed
    // output.
    if (ready == 0) return false;
    // A failed poll is treated as a failed read, so one check retries both when a signal
    // interrupts them.
    ssize_t got = ready < 0 ? -1 : read(static_cast<int>(output_), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      outputEnded_ = true;
      return false;
    }
    run_.output.append(buffer, static_cast<size_t>(got));
    return true;
  }
}

// Call it before Finish, which resets process_ to -1.
void ZelkProcess::Signal(int signal) { kill(static_cast<pid_t>(process_), signal); }

void ZelkProcess::CloseOutput() {
  close(static_cast<int>(output_));
  output_ = -1;
}

Outcome ZelkProcess::Finish(int limitSeconds) {
  // Read until the child's output closes; past the deadline the child is
  // killed. Once the test has closed the output, the end is the exit.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  while (ReadMore(deadline)) {
  }
  int status = 0;
  pid_t ended = 0;
  // Entered when the deadline passed or the test closed the output. It looks for the exit every 10
  // ms and leaves ended at 0 if the child is still running.
  while (!outputEnded_ && (ended = waitpid(static_cast<pid_t>(process_), &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    usleep(10000);
  if (!outputEnded_ && ended == 0) {
    run_.output += "\n[killed: still running after " + std::to_string(limitSeconds) + " s]";
    kill(static_cast<pid_t>(process_), SIGKILL);
  }
  // Zero means the child is not yet reaped: its output ended, or it was just killed. A child
  // reaped by the loop above must not be waited for again.
  if (ended == 0)
    while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0)
      if (errno != EINTR) throw std::runtime_error("waitpid failed");
  process_ = -1;
  // A run ended by SIGINT (2) gives 130, one killed by SIGKILL (9) gives 137.
  run_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run_;
}

void SetEnvironment(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

CapturedConsole::CapturedConsole() : file_(open_memstream(&text_, &size_)) {
  if (!file_) throw std::runtime_error("open_memstream failed");
}

CapturedConsole::~CapturedConsole() {
  Close();
  std::free(text_);
}

std::string CapturedConsole::Close() {
  // The stream brings text_ and size_ up to date on closing, so the string is built afterwards.
  // The buffer stays until the destructor frees it, and a second call returns the same text.
  if (file_) std::fclose(file_);
  file_ = nullptr;
  return std::string(text_ ? text_ : "", size_);
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }

}  // namespace zelk::test
