#pragma once
// The miscellaneous register ($0C) and the external interrupt on the IRQ
// pin, which its INTP, INTN and INTE bits set up.
//
// Only the bits' names and places are known (the register's page was not
// found), so the model goes no further than they say: INTN lets a falling
// edge on IRQ latch an interrupt, INTP a rising one, INTE enables it (vector
// kVector, taken when I is clear; taking it clears the latch).  POR, SFA,
// SFB, SM and WDOG are kept and read back and do nothing: there is no slow
// mode, no PLM, and no watchdog reset (its time-out and clearing are not
// known).

#include <cstdint>

#include "board/io_page.h"

namespace eepgm::board {

class MiscRegister final : public IoRegisters {
 public:
  static constexpr uint16_t kRegister = 0x0C;
  static constexpr RegisterRange kRegisters{kRegister, kRegister};
  static constexpr uint8_t kPor = 0x80, kIntp = 0x40, kIntn = 0x20, kInte = 0x10, kSfa = 0x08,
                           kSfb = 0x04, kSm = 0x02, kWdog = 0x01;
  /// The external interrupt's vector: not read on a B6 page; the family's
  /// table puts it below SWI's.
  static constexpr uint16_t kVector = 0x1FFA;
  /// The register after reset: not found.  Falling edges, enabled: an HC05's
  /// IRQ pin is falling-edge sensitive and only the I bit masks it after
  /// reset.
  static constexpr uint8_t kReset = kIntn | kInte;

  /// A chip reset: the register as above, no interrupt latched.
  void reset() {
    reg_ = kReset;
    latched_ = false;
  }
  uint8_t read() const { return reg_; }
  void write(uint8_t value) { reg_ = value; }

  /// The IRQ pin's level from now on (true: high, its idle level).
  void setIrqPin(bool high);
  bool irqPinHigh() const { return irq_high_; }
  /// True while an external interrupt is latched and enabled.
  bool pending() const { return latched_ && (reg_ & kInte); }
  /// The CPU took the interrupt.
  void taken() { latched_ = false; }

  // IoRegisters: one register, which takes no time.
  uint8_t peekRegister(uint16_t, const BusTime&) const override { return read(); }
  void writeRegister(uint16_t, uint8_t value, const BusTime&) override { write(value); }

 private:
  uint8_t reg_ = kReset;
  bool irq_high_ = true;
  bool latched_ = false;
};

}  // namespace eepgm::board
