#pragma once
// The memory dump: chip memory read back through the bootstrap ROM, a page
// of 256 bytes at a time.

#include "state/context.h"

namespace eepgm {

/// Main-menu command 2; returns to the main menu.
void memoryDump(Context& ctx);

}  // namespace eepgm
