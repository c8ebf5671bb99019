#pragma once
// The terminal: the PC as a plain serial terminal to the program in the chip.

#include "platform/console.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// Main-menu command 6: the line parameters offered from `br` and asked
/// for, the port opened with them (`curparams`, `newparams`, `portspec`),
/// and the terminal on it until F10; returns to the main menu.  Records its
/// name in `modname`.
void terminal(Console con, Serial& serial, Files& files, State& st);

/// The error handler's case for a port text the port cannot parse while
/// `modname` is "terminal": asks for new line parameters and rebuilds
/// `newparams` and `portspec`.  Returns false when the user answered q (go
/// to the main menu), true when the port open is to be tried again.
bool terminalParameterCase(Console con, State& st);

}  // namespace eepgm
