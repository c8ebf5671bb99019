#pragma once
// The assembler run: assemble a source into the listing file "list", then
// show the listing.

#include "state/context.h"

namespace eepgm {

/// Chooses the source, runs the assembler and shows its listing.  `curfile`
/// holds the source's name afterwards, or ESC when the user gave up choosing.
void assemblerRun(Context& ctx);

/// Runs the command that takes the program back to the data directory
/// ("cd" and `subdir` without its last character); runs nothing when the
/// data directory is empty.
void returnToDataDirectory(Context& ctx);

}  // namespace eepgm
