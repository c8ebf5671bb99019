/*
 * Latches an interrupt on selected IRQ edges.
 */
#include "board/misc_register.h"

namespace eepgm::board {

void MiscRegister::setIrqPin(bool high) {
  bool falling = irq_high_ && !high, rising = !irq_high_ && high;
  // INTE is not tested here: an edge latched while disabled pends once enabled.
  if ((falling && (reg_ & kIntn)) || (rising && (reg_ & kIntp))) latched_ = true;
  irq_high_ = high;
}

}  // namespace eepgm::board
