#pragma once
// programRAM: loads a small program into the chip's RAM through its
// bootstrap ROM and starts it, on the screen: the opening, the bytes as they
// go, and the report that ends it.  The exchange itself is loadRecords
// (ram_load.h).

#include <string>

#include "link/bootstrap.h"
#include "platform/console.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// The name the load records in `modname` for the error handler.
inline constexpr const char* kProgramRamName = "programRAM";

/// The board check's test program: a file of this name, compared exactly,
/// in whatever folder.
inline constexpr const char* kTestProgram = "KXTEST.s19";

/// Loads and starts the file named by `name` (".s19" is appended to a name
/// without a dot); the file chooser, when one is wanted, has run before.
/// Closes every file and the port, then records "programRAM" in `modname`.
/// On a give-up or a failure `curfile` holds ESC on return.  Failures of the
/// platform are thrown as DosError for the error handler.
void programRAM(Console con, bootstrap::Line& line, Files& files, State& st, std::string& name);

}  // namespace eepgm
