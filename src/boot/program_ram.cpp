#include "boot/program_ram.h"

namespace eepgm {

void programRAM(Context& ctx, std::string&) { ctx.st.giveUp(); }

}  // namespace eepgm
