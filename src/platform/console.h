// The command's side of the system: its arguments, its standard streams
// and the terminal a user may sit at.
#ifndef ZELK_PLATFORM_CONSOLE_H
#define ZELK_PLATFORM_CONSOLE_H

#include <string>
#include <vector>

namespace zelk {

// The command line as UTF-8 (on Windows it arrives as UTF-16), and standard
// output set to pass every byte as it is (no line-end translation).
std::vector<std::string> StartConsole(int argc, char** argv);

// Whether standard input is a terminal (a console on Windows), where a user
// may press a key.
bool InputIsTerminal();

// Waits for one key on the terminal, which neither echoes it nor waits for
// Enter meanwhile; the terminal's mode is restored after, also when a signal
// ends the process during the wait.
void WaitForKey();

}  // namespace zelk

#endif
