#include "monitor/terminal.h"

namespace eepgm {

void terminal(Context&) {}
bool terminalParameterCase(Context&) { return false; }

}  // namespace eepgm
