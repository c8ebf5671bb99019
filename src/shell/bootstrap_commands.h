#pragma once
// The menu's commands that talk to the chip's bootstrap ROM: the EEPROM
// burn and the RAM load with the file chooser in front of them, and the
// memory dump with its page prompt and reset wait.

#include <string>

#include "boot/program_eeprom.h"
#include "platform/platform.h"
#include "state/state.h"

namespace eepgm {

/// Burns the file named by `name`; an empty name asks the file chooser
/// (".s19" by default) for the file in the data folder first, and a give-up
/// there returns kGaveUp with ESC in `curfile`.  Then as ProgramEEPROM.
BurnOutcome burnCommand(Platform& pf, State& st, std::string& name);

/// Loads and starts the file named by `name`; an empty name asks the file
/// chooser first (with no default extension; menu command 5).  Then as programRAM: on a give-up or
/// a failure `curfile` holds ESC.
void loadCommand(Platform& pf, State& st, std::string& name);

/// Main-menu command 2: the first page asked for on the memory map, the
/// port opened, the reset wait, and the dump.  Returns to the main menu.
void dumpCommand(Platform& pf, State& st);

}  // namespace eepgm
