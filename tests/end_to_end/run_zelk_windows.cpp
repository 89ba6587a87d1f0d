// Running the command on Windows: CreateProcessW with the arguments quoted
// as the C runtime parses them, standard input from NUL, a pipe for its
// output.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <cstdlib>
#include <stdexcept>

#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

std::wstring Wide(const std::string& utf8) {
  // MultiByteToWideChar fails on a length of zero, so empty text is answered here. Otherwise the
  // first call measures and the second converts; with an explicit length no terminating zero is
  // counted.
  if (utf8.empty()) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
  return wide;
}

// The argument as CommandLineToArgvW gives it back: quoted, with the
// backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      backslashes++;
      continue;
    }
    // Backslashes are held back until the next character shows what they mean. Before a quote, n
    // of them become 2n + 1, the last escaping the quote: a\"b becomes "a\\\"b". Before other
    // characters they stay as they are, as in C:\x.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

ZelkProcess::ZelkProcess(const std::string& directory, const std::vector<std::string>& args,
                         const ChildSetUp& setUp) {
  if (setUp) throw std::runtime_error("a set-up in the child needs POSIX");
  std::wstring command = Quoted(Wide(RequiredEnv("ZELK_BINARY")));
  for (const std::string& a : args) command += L" " + Quoted(Wide(a));

  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE reading, writing;
  if (!CreatePipe(&reading, &writing, &inherited, 1 << 16)) throw std::runtime_error("CreatePipe failed");
  // Both ends were created inheritable, but the child must get only the writing one. Its own copy
  // of the reading end would keep the pipe whole after CloseOutput.
  SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                          OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = writing;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child = {};
  std::wstring where = Wide(directory);
  // CreateProcessW may write into the command line, hence the mutable buffer. With no application
  // name given, the program is the first quoted item of that line.
  BOOL made = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, where.c_str(),
                             &start, &child);
  // The parent's writing end has to go, or the pipe would not break when the child exits and
  // ReadMore would wait until its deadline. Closing before the check covers the failed start as
  // well.
  CloseHandle(writing);
  CloseHandle(in);
  if (!made) {
    CloseHandle(reading);
    throw std::runtime_error("CreateProcessW failed");
  }
  CloseHandle(child.hThread);
  process_ = reinterpret_cast<intptr_t>(child.hProcess);
  output_ = reinterpret_cast<intptr_t>(reading);
}

ZelkProcess::~ZelkProcess() {
  if (process_ != -1) {
    TerminateProcess(AsHandle(process_), 1);
    Finish();
  }
  if (output_ != -1) CloseHandle(AsHandle(output_));
}

bool ZelkProcess::ReadMore(std::chrono::steady_clock::time_point deadline) {
  if (output_ == -1) return false;
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    // A read from this pipe would block with no time limit, so the loop peeks first and reads only
    // when bytes are there. Peeking fails once the pipe is drained and its writers are gone, which
    // marks the end.
    if (!PeekNamedPipe(AsHandle(output_), nullptr, 0, nullptr, &available, nullptr)) {
      outputEnded_ = true;
      return false;
    }
    if (available == 0) {
      // Checked only when the pipe is empty, so output already waiting is still collected after
      // the deadline.
      if (std::chrono::steady_clock::now() >= deadline) return false;
      Sleep(2);
      continue;
    }
    DWORD got = 0;
    // The :: picks the Win32 function; the helper ReadFile of this namespace would hide it.
    if (!::ReadFile(AsHandle(output_), buffer, sizeof buffer, &got, nullptr) || got == 0) {
      outputEnded_ = true;
      return false;
    }
    run_.output.append(buffer, static_cast<size_t>(got));
    return true;
  }
}

void ZelkProcess::Signal(int) { throw std::runtime_error("signals are POSIX"); }

void ZelkProcess::CloseOutput() {
  CloseHandle(AsHandle(output_));
  output_ = -1;
}

Outcome ZelkProcess::Finish(int limitSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  while (ReadMore(deadline)) {
  }
  // Output can end shortly before the process does, so the exit gets whatever time the reading
  // left over, or a check without waiting.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
  if (WaitForSingleObject(AsHandle(process_), wait) != WAIT_OBJECT_0) {
    run_.output += "\n[killed: still running after " + std::to_string(limitSeconds) + " s]";
    // 137 is 128 + 9, the status a SIGKILL gives on POSIX. Termination is asynchronous, so the
    // wait that follows is needed before the exit code is read.
    TerminateProcess(AsHandle(process_), 137);
    WaitForSingleObject(AsHandle(process_), INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(AsHandle(process_), &code);
  CloseHandle(AsHandle(process_));
  process_ = -1;
  // Only the low byte is kept, as a POSIX shell sees it: an exit code of -2 becomes 254.
  run_.status = static_cast<int>(code & 0xFF);
  return run_;
}

void SetEnvironment(const char* name, const char* value) {
  // An empty value removes the variable here, so null and "" have the same effect.
  _putenv_s(name, value ? value : "");
}

// Windows has no stream into memory: a temporary file of a name of its own
// (tmpfile's names collide between the suite's processes), removed when
// closed, read back.
CapturedConsole::CapturedConsole() {
  static std::atomic<unsigned> made{0};
  std::random_device random;
  // The random number separates processes, the counter separates consoles within one.
  std::string name = (std::filesystem::temp_directory_path() /
                      ("zelk-console-" + std::to_string(random()) + "-" + std::to_string(made++)))
                         .string();
  file_ = std::fopen(name.c_str(), "w+bTD");
  if (!file_) throw std::runtime_error("cannot make a console file " + name);
}

CapturedConsole::~CapturedConsole() { Close(); }

std::string CapturedConsole::Close() {
  if (!file_) return std::string(text_ ? text_ : "", size_);
  std::string text;
  // A stream must be flushed or repositioned between writing and reading. The text has to be read
  // before fclose, because the D mode deletes the file on closing.
  std::fflush(file_);
  std::rewind(file_);
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) text.append(chunk, got);
  std::fclose(file_);
  file_ = nullptr;
  return text;
}

bool MakeFifo(const std::string&) { return false; }

}  // namespace zelk::test
