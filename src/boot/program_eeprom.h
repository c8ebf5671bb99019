#pragma once
// ProgramEEPROM: burns an S-record file into the chip's EEPROM through its
// bootstrap ROM.

#include <cstdint>
#include <string>

#include "state/context.h"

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

/// True when a wrong echo stops the burn of a record that starts at
/// `record_start` (taken as a signed number, so 8000 to FFFF are negative):
/// user EEPROM (0020-004F), option byte and EEPROM1 (0100-01FF), the user
/// vectors and above (1FF2-7FFF).  Elsewhere the burn goes on and the byte
/// is counted as not verified.
bool wrongEchoReported(int16_t record_start);

}  // namespace eepgm
