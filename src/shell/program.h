#pragma once
// The program: start-up, the command-line burn or the main menu, until the
// user leaves or a failure ends it.

#include <string>

#include "platform/context.h"

namespace eepgm {

/// Exit statuses of the program.
namespace exit_status {
constexpr int kOk = 0;            // left by F10, or a burn that completed
constexpr int kBurnFailed = 1;    // the command-line burn reported a failure
constexpr int kGaveUp = 2;        // the command-line burn was given up (ESC)
constexpr int kNotSaved = 1;      // left by F10 when the settings could not be saved
constexpr int kFatalError = 3;    // the error handler ended the program
}  // namespace exit_status

/// Runs the program with the command-line tail (the text after the
/// program's name) and returns its exit status.
int runEepgm(Context& ctx, const std::string& tail);

}  // namespace eepgm
