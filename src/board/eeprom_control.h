#pragma once
// The EEPROM/ECLK control register ($07), by which a program on the chip
// programs and erases its own EEPROM1 ($0100-$01FF, the option byte
// included), and the protection that the option byte's EE1P bit gives part 2
// of it ($0120-$01FF).
//
// The sequence (inferred from the bits' names; the book's EEPROM pages were
// not found): set E1LAT (with E1ERA for an erase), write the byte to its
// address (any byte, for an erase), set E1PGM, wait the programming or erase
// time, clear E1PGM, then E1LAT.  The cell changes when E1PGM is cleared
// after at least that long: programming can only clear bits (the cell
// becomes old AND new), an erase sets the byte to $FF.  A pulse cut short
// leaves the cell as it was.  While E1LAT is set a write to EEPROM1 only
// latches its address and byte (the last one counts, none during the
// pulse); while it is clear such a write is ignored, as a write to any
// EEPROM by a program is.
//
// The option byte is latched at reset, as the chip reads it into a register
// then: a protection programmed now counts from the next reset.  Protection
// guards only this programming through $07; the bootstrap ROM's burn is the
// programming board's and ignores it.
//
// Not modelled: the ECLK output (the bit is kept and read back), the SEC
// bit's security, and reading the array while E1LAT is set (it reads as
// usual).

#include <cstdint>
#include <functional>
#include <optional>

#include "board/io_page.h"

namespace eepgm::board {

class EepromControl final : public IoRegisters {
 public:
  static constexpr uint16_t kRegister = 0x07;
  static constexpr RegisterRange kRegisters{kRegister, kRegister};
  static constexpr uint8_t kEclk = 0x08, kE1era = 0x04, kE1lat = 0x02, kE1pgm = 0x01;
  /// The register after reset: not found in the book; everything off.
  static constexpr uint8_t kReset = 0x00;
  /// Bits 7 to 4 are not defined and read 0.
  static constexpr uint8_t kWritable = kEclk | kE1era | kE1lat | kE1pgm;
  /// How long the charge pump must be on to program or erase a byte: the
  /// electrical characteristics were not found, so 10 ms, the usual figure
  /// of the family's byte EEPROM, is a choice.
  static constexpr double kProgramTime = 10e-3;
  static constexpr double kEraseTime = 10e-3;

  /// EEPROM1, the option byte first.
  static constexpr uint16_t kFirst = 0x0100, kLast = 0x01FF, kOptionByte = 0x0100;
  /// Part 2 of EEPROM1, which EE1P protects.
  static constexpr uint16_t kPart2First = 0x0120;
  /// Option byte bits: EE1P erased (1) protects part 2; SEC (not modelled).
  static constexpr uint8_t kEe1p = 0x02, kSec = 0x01;

  static bool covers(uint16_t address) { return address >= kFirst && address <= kLast; }

  /// A chip reset; `option_byte` is the option byte's cell, latched now.
  void reset(uint8_t option_byte);
  uint8_t read() const { return reg_; }

  /// A cell to change when a pulse ends.
  struct Commit {
    uint16_t address;
    bool erase;
    uint8_t data;
    /// What the cell holds afterwards, from what it held.
    uint8_t result(uint8_t old) const { return erase ? 0xFF : static_cast<uint8_t>(old & data); }
  };
  /// A write of the register by the CPU at bus cycle `now`.  Returns the
  /// cell to change when it ends a long enough pulse on a latched byte that
  /// is not protected.
  std::optional<Commit> write(uint8_t value, uint64_t now, double bus_hz);
  /// A write by the CPU to an EEPROM1 cell.
  void latch(uint16_t address, uint8_t value);
  /// True when programming through this register may not change `address`.
  bool isProtected(uint16_t address) const {
    return address >= kPart2First && address <= kLast && (option_ & kEe1p);
  }

  /// Where a write through the I/O page hands the cell it commits: the
  /// board changes its EEPROM cell (none: the commit is dropped).
  using Programmed = std::function<void(const Commit&)>;
  void onProgrammed(Programmed programmed) { programmed_ = std::move(programmed); }

  // IoRegisters: one register; a write times its pulse on the bus clock.
  uint8_t peekRegister(uint16_t, const BusTime&) const override { return read(); }
  void writeRegister(uint16_t, uint8_t value, const BusTime& at) override {
    if (auto done = write(value, at.cycles, at.bus_hz); done && programmed_) programmed_(*done);
  }

 private:
  Programmed programmed_;
  uint8_t reg_ = kReset;
  uint8_t option_ = 0xFF;
  bool latched_ = false;
  uint16_t address_ = 0;
  uint8_t data_ = 0;
  bool erase_ = false;  // the pulse running is an erase
  uint64_t pulse_start_ = 0;
};

}  // namespace eepgm::board
