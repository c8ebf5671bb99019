/*
 * Computes port levels bit by bit from latch, direction and outside pins.
 */
#include "board/ports.h"

namespace eepgm::board {

void Ports::reset() {
  latch_.fill(kLatchReset);
  ddr_.fill(kDdrReset);
}

uint8_t Ports::pinLevels(int port) const {
  port &= 3;
  // Port D has no entry in latch_ or ddr_, so it must return before they are indexed.
  if (port == 3) return pins_[3];
  // Latch 0x3C, DDR 0x0F and pins 0xA5 give 0x0C | 0xA0 = 0xAC.
  return static_cast<uint8_t>((latch_[port] & ddr_[port]) | (pins_[port] & ~ddr_[port]));
}

uint8_t Ports::read(uint16_t address) const {
  if (address <= kPortD) return pinLevels(address);
  if (address <= kDdrC) return ddr_[address - kDdrA];
  return 0;
}

void Ports::write(uint16_t address, uint8_t value) {
  if (address < kPortD) {
    latch_[address] = value;
  } else if (address >= kDdrA && address <= kDdrC) {
    ddr_[address - kDdrA] = value;
  }
}

}  // namespace eepgm::board
