#pragma once
// A setting that names an outside program with its path and options, as the
// editor (`wp`) and the display program (`display`) are named: how the
// program is started from its own folder, and how a placeholder in it
// stands for the file it is to work on.

#include <string>
#include <string_view>

#include "platform/commands.h"

namespace eepgm {

/// Changes to the program's folder: the part of `setting` before its last
/// "\", searched for from the next-to-last character leftwards, run as " cd"
/// and the folder.  A setting without "\", or whose only "\" is its last
/// character, names no folder, and then nothing is run.
void enterProgramFolder(Commands& commands, const std::string& setting);

/// The command that starts the program: where `setting` holds
/// `placeholder` (in any case), the part of the setting up to and including
/// its first blank (nothing when it has none), one blank and `file`; the
/// rest of the setting, the placeholder included, is left out.  Otherwise
/// the setting as it stands.
CommandText programCommand(const std::string& setting, std::string_view placeholder,
                           const std::string& file);

}  // namespace eepgm
