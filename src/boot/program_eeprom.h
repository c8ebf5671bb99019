#pragma once
// ProgramEEPROM: burns an S-record file into the chip's EEPROM through its
// bootstrap ROM, on the screen: the opening, the progress as a hexadecimal
// dump, and the report that ends it.  The exchange itself is
// burnRecords (eeprom_burn.h).

#include <string>

#include "link/bootstrap.h"
#include "platform/console.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// The name the burn records in `modname` for the error handler.
inline constexpr const char* kProgramEepromName = "ProgramEEPROM";

/// How a burn ended, for the command-line burn's exit status.
enum class BurnOutcome {
  kComplete,    // "Programming complete" (every byte verified, or for I/O
                //  and RAM counted as not verifiable)
  kUnverified,  // complete, but bytes in the main EEPROM did not verify
  kFailed,      // a time-out, a wrong echo or a bad record was reported
  kGaveUp,      // ESC in the file chooser or the reset wait
};

/// Burns the file named by `name` (".s19" is appended to a name without a
/// dot, written back into `name`); the file chooser, when one is wanted,
/// has run before.  Records "ProgramEEPROM" in `modname`, and closes every
/// file and the port at each of its ends.  Failures of the platform are
/// thrown as DosError for the error handler.
BurnOutcome ProgramEEPROM(Console con, bootstrap::Line& line, Files& files, State& st,
                          std::string& name);

}  // namespace eepgm
