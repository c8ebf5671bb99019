// Placeholder until the core lands.
#include "board/cpu6805.h"

namespace eepgm::board {

void Cpu6805::reset() {
  regs_ = Registers{};
  regs_.pc = static_cast<uint16_t>(bus_.read(0x1FFE) << 8 | bus_.read(0x1FFF));
}

int Cpu6805::step() { return 0; }

}  // namespace eepgm::board
