#pragma once
// The assembler run: assemble a source into the listing file "list", then
// show the listing.

#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// How an assembler run ended.
enum class Assembly {
  kGaveUp,  // ESC in the file chooser (or no assembler set): nothing was assembled
  kMade,    // the assembler ended with status 0 and wrote the S-record file anew
  kFailed,  // it ended with another status, could not start, or wrote no new S-record file
};

/// The S-record file the assembler makes from `source`: beside it, with its
/// extension replaced by ".s19".
std::string assembledName(const std::string& source);

/// Chooses the source, runs the assembler and shows its listing; a run that
/// failed says so above the listing prompt.  `curfile` holds the source's
/// name afterwards, or ESC when the user gave up choosing.
Assembly assemblerRun(Console con, Files& files, Commands& commands, State& st);

/// Runs the command that takes the program back to the data directory
/// `subdir` ("cd" and `subdir` without its last character); a relative (or
/// empty) one is entered in the start folder, and a report of one that is
/// not there goes on `s`.
void returnToDataDirectory(Screen& s, Files& files, Commands& commands, const std::string& subdir);

}  // namespace eepgm
