#pragma once
// The utilities and DOS window menu: the DOS window, the editor, the
// settings editors.

#include "platform/console.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// Main-menu command 7; returns to the main menu.
void utilitiesMenu(Console con, Files& files, Commands& commands, State& st);

}  // namespace eepgm
