#include "boot/program_eeprom.h"

namespace eepgm {

BurnOutcome ProgramEEPROM(Context&, std::string&) { return BurnOutcome::kComplete; }

}  // namespace eepgm
