#pragma once
// The program: start-up, the command-line burn or the main menu, until the
// user leaves or a failure ends it.

#include <string>

#include "platform/platform.h"
#include "state/state.h"

namespace eepgm {

/// Exit statuses of the program (128 + n after signal n).
namespace exit_status {
constexpr int kOk = 0;           // left by F10, or a burn that completed, every byte verified
constexpr int kBurnFailed = 1;   // the command-line burn failed or its file was refused
constexpr int kNotSaved = 1;     // left by F10 when the settings could not be saved
constexpr int kGaveUp = 2;       // the command-line burn was given up (ESC, a "no")
constexpr int kFatalError = 3;   // the error handler ended the program
constexpr int kCannotStart = 4;  // no terminal, an unusable TERM, a bad EEPGM_BOARD, a bad option
}  // namespace exit_status

/// Runs the program with the command-line tail (the text after the
/// program's name) and returns its exit status.  `offered_assembler` is the
/// assembler wrapper that came with the program ("" when none did), the
/// `assembler` setting of a first run.
int runEepgm(Platform& pf, State& st, const std::string& tail,
             const std::string& offered_assembler);

}  // namespace eepgm
