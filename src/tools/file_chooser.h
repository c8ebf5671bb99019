#pragma once
// The file chooser: which file to work on.

#include <string_view>

#include "state/context.h"

namespace eepgm {

/// Asks for a file name key by key and leaves it in `curfile` (no folder
/// part, `default_extension` appended to a name without a dot), or ESC when
/// the user gave up.  Updates `subdir` and `lastused`.
void fileChooser(Context& ctx, std::string_view default_extension);

}  // namespace eepgm
