#include "platform/console.h"

#include <windows.h>
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/wide_name.h"

namespace zelk {

std::vector<std::string> StartConsole(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  for (int i = 0; i < count; i++) args.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

// A console, not any character device: NUL is one too.
bool InputIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// The console reads one key without echo for _getch and gives its mode
// back after.
void WaitForKey() { _getch(); }

}  // namespace zelk
