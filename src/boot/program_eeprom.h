#pragma once
// ProgramEEPROM: burns an S-record file into the chip's EEPROM through its
// bootstrap ROM.

#include <string>

#include "platform/context.h"

namespace eepgm {

/// How a burn ended, for the command-line burn's exit status.
enum class BurnOutcome {
  kComplete,    // "Programming complete" (every byte verified)
  kUnverified,  // complete, but bytes in the main EEPROM did not verify
  kFailed,      // a time-out, a wrong echo or a bad record was reported
  kGaveUp,      // ESC in the file chooser or the reset wait
};

/// Burns the file named by `name` (empty: the file chooser asks for one;
/// ".s19" is appended to a name without a dot, written back into `name`).
/// Failures of the platform are thrown as DosError for the error handler.
BurnOutcome ProgramEEPROM(Context& ctx, std::string& name);

}  // namespace eepgm
