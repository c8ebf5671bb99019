#pragma once
// The utilities and DOS window menu: the DOS window, the editor, the
// settings editors.

#include "state/context.h"

namespace eepgm {

/// Main-menu command 7; returns to the main menu.
void utilitiesMenu(Context& ctx);

}  // namespace eepgm
