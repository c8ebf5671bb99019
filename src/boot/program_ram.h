#pragma once
// programRAM: loads a small program into the chip's RAM through its
// bootstrap ROM and starts it.

#include <string>

#include "state/context.h"

namespace eepgm {

/// The board check's test program: a file of this name, compared exactly,
/// in whatever folder.
inline constexpr const char* kTestProgram = "KXTEST.s19";

/// Loads and starts the file named by `name` (empty: the file chooser asks;
/// ".s19" is appended to a name without a dot).  On a give-up or a failure
/// `curfile` holds ESC on return.
void programRAM(Context& ctx, std::string& name);

}  // namespace eepgm
