#pragma once
// The A/D converter's registers ($08, $09) and the PLMs' ($0A, $0B), which
// the board does not model: plain cells that keep what is written and read
// $00 after a chip reset.  No conversion runs and no PLM output is driven.

#include <array>
#include <cstdint>

#include "board/io_page.h"

namespace eepgm::board {

class UnmodelledRegisters final : public IoRegisters {
 public:
  static constexpr uint16_t kAdData = 0x08, kAdStatus = 0x09, kPlmA = 0x0A, kPlmB = 0x0B;
  static constexpr RegisterRange kRegisters{kAdData, kPlmB};

  /// A chip reset: every cell $00.
  void reset() { cells_.fill(0x00); }

  // IoRegisters: cells, which take no time.
  uint8_t peekRegister(uint16_t address, const BusTime&) const override {
    return cells_[address - kRegisters.first];
  }
  void writeRegister(uint16_t address, uint8_t value, const BusTime&) override {
    cells_[address - kRegisters.first] = value;
  }

 private:
  std::array<uint8_t, kRegisters.last - kRegisters.first + 1> cells_{};
};

}  // namespace eepgm::board
