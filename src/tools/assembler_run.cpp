#include "tools/assembler_run.h"

namespace eepgm {

void assemblerRun(Context& ctx) { ctx.st.giveUp(); }
void returnToDataDirectory(Context&) {}

}  // namespace eepgm
