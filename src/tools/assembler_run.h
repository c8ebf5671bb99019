#pragma once
// The assembler run: assemble a source into the listing file "list", then
// show the listing.

#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// Chooses the source, runs the assembler and shows its listing.  `curfile`
/// holds the source's name afterwards, or ESC when the user gave up choosing.
void assemblerRun(Console con, Files& files, Commands& commands, State& st);

/// Runs the command that takes the program back to the data directory
/// `subdir` ("cd" and `subdir` without its last character); a relative (or
/// empty) one is entered in the start folder, and a report of one that is
/// not there goes on `s`.
void returnToDataDirectory(Screen& s, Files& files, Commands& commands, const std::string& subdir);

}  // namespace eepgm
