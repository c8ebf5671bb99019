#pragma once
// Running the program on a TestMachine, and the common phrases of a script.

#include <functional>
#include <string>

#include "support/test_platform.h"

namespace eepgm::test {

/// Runs the whole program with a command-line tail.  Throws ChecksNotRun.
RunResult runProgram(TestMachine& m, const std::string& tail = "");

/// The same on a platform of the test's own (another line on COM1, say)
/// with the machine's script and state.
RunResult runProgram(TestMachine& m, Platform& pf, const std::string& tail = "");

/// The main menu's prompt on row 20.
inline const std::string kMainMenuPrompt = "Enter command, ? for help, or Return to quit: ";

/// Types `text` at a line input, then Return.
void typeLine(Script& s, const std::string& text);

/// Return then F10 at the main menu: the way out of the program.
void quit(Script& s);

/// Waits for `text`, then leaves the help viewer at its last prompt.
void leaveHelp(Script& s, const std::string& text);

/// A file of S1 records: `count` data bytes from `address`, 16 a record,
/// the bytes counting up from `first`.
std::string makeS19(unsigned address, unsigned count, unsigned first = 0);

}  // namespace eepgm::test
