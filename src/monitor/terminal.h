#pragma once
// The terminal: the PC as a plain serial terminal to the program in the chip.

#include "state/context.h"

namespace eepgm {

/// Main-menu command 6; returns to the main menu.
void terminal(Context& ctx);

/// The error handler's case for a port text the port cannot parse while
/// `modname` is "terminal": asks for new line parameters and rebuilds
/// `newparams` and `portspec`.  Returns false when the user answered q (go
/// to the main menu), true when the port open is to be tried again.
bool terminalParameterCase(Context& ctx);

}  // namespace eepgm
