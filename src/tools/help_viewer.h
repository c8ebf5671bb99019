#pragma once
// The help viewer: one section of the help file eepgm.hlp, page by page.

#include <string>

#include "platform/console.h"
#include "platform/files.h"

namespace eepgm {

/// Shows section `section` (0 to 9) of `help_directory` + "eepgm.hlp",
/// each prompt's key into `lastkey`.  Removes through `commands` an empty
/// eepgm.hlp it finds there.
void helpViewer(Console con, Files& files, Commands& commands, const std::string& help_directory,
                std::string& lastkey, int section);

}  // namespace eepgm
