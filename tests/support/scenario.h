#pragma once
// Running the program, or one routine of it, on a TestMachine.

#include <functional>
#include <stdexcept>
#include <string>

#include "support/test_platform.h"

namespace eepgm::test {

struct RunResult {
  /// The program ended by itself (F10, the command-line burn, a fatal
  /// error) with this exit status; otherwise the script ran out.
  bool ended = false;
  int status = 0;
  std::string why;  // why the script stopped it
};

/// Thrown out of a run whose script still holds checks that never ran (a
/// check behind a gate that never opened, or after the program ended): a
/// test whose checks were skipped must not pass.
struct ChecksNotRun : std::logic_error {
  using std::logic_error::logic_error;
};

/// Runs the whole program with a command-line tail.  Throws ChecksNotRun.
RunResult runProgram(TestMachine& m, const std::string& tail = "");

/// One routine of the program, handed the machine and the program state.
using Routine = std::function<void(Platform&, State&)>;

/// Runs one routine until it returns or the script ends.  Throws
/// ChecksNotRun.
RunResult runRoutine(TestMachine& m, const Routine& routine);

/// The same on a platform of the test's own (another line on COM1, say)
/// with the machine's script and state.
RunResult runProgram(TestMachine& m, Platform& pf, const std::string& tail = "");
RunResult runRoutine(TestMachine& m, Platform& pf, const Routine& routine);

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
