#pragma once
// The file chooser: which file to work on.

#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// Asks for a file name key by key and leaves it in `curfile` (no folder
/// part, `default_extension` appended to a name without a dot), or ESC when
/// the user gave up.  Updates `subdir` and `lastused`, records its name in
/// `modname` and every key in `lastkey`; lists a pattern through `commands`.
void fileChooser(Console con, const Files& files, Commands& commands, State& st,
                 std::string_view default_extension);

}  // namespace eepgm
