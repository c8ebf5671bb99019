#include "shell/program.h"

namespace eepgm {

int runEepgm(Context&, const std::string&) { return 0; }

}  // namespace eepgm
