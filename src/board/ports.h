#pragma once
// The chip's parallel ports: A, B and C with their data-direction registers,
// and D, which is input only.
//
// A bit whose DDR bit is 1 is an output: the pin is driven by the latch, and
// a read gives the latch.  A bit whose DDR bit is 0 is an input: a read
// gives the level the outside world puts on the pin (setPins), and the latch
// keeps whatever is written to it, to appear when the bit becomes an output
// (the open-drain trick of writing a 0 and toggling the DDR bit works).
//
// Not modelled: port D's pins as the A/D converter's inputs, and the ECLK
// and PLM outputs that share port pins.

#include <array>
#include <cstdint>

#include "board/io_page.h"

namespace eepgm::board {

class Ports final : public IoRegisters {
 public:
  // Register addresses.
  static constexpr uint16_t kPortA = 0x00, kPortB = 0x01, kPortC = 0x02, kPortD = 0x03,
                            kDdrA = 0x04, kDdrB = 0x05, kDdrC = 0x06;
  /// DDRs after reset: all inputs (the book's port pages were not found; an
  /// HC05 starts with every pin an input, so that nothing is driven before
  /// the program says so).
  static constexpr uint8_t kDdrReset = 0x00;
  /// The data latches after reset: not found in the book; $00, which with
  /// the DDRs at $00 drives nothing.
  static constexpr uint8_t kLatchReset = 0x00;

  static constexpr RegisterRange kRegisters{kPortA, kDdrC};
  static bool isRegister(uint16_t address) { return kRegisters.holds(address); }

  /// A chip reset: DDRs and latches as above; the pins keep their levels.
  void reset();
  /// What the CPU reads; a read has no side effects.
  uint8_t read(uint16_t address) const;
  /// A write by the CPU (port D is read-only).
  void write(uint16_t address, uint8_t value);

  /// The levels the outside world puts on the pins of port `port` (0 = A to
  /// 3 = D); an output bit ignores them.
  void setPins(int port, uint8_t levels) { pins_[port & 3] = levels; }
  /// The levels on port `port`'s pins: the latch on outputs, the outside on
  /// inputs.
  uint8_t pinLevels(int port) const;

  // IoRegisters: the ports take no time.
  uint8_t peekRegister(uint16_t address, const BusTime&) const override { return read(address); }
  void writeRegister(uint16_t address, uint8_t value, const BusTime&) override {
    write(address, value);
  }

 private:
  std::array<uint8_t, 3> latch_{}, ddr_{};
  std::array<uint8_t, 4> pins_{};
};

}  // namespace eepgm::board
