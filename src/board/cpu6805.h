#pragma once
// The 68HC05 CPU core: instruction-stepped, on a bus of read and write
// calls that the board maps its memory and registers onto.

#include <cstdint>

namespace eepgm::board {

/// The CPU's view of the chip.
class Bus {
 public:
  virtual ~Bus() = default;
  virtual uint8_t read(uint16_t address) = 0;
  virtual void write(uint16_t address, uint8_t value) = 0;
  /// The vector address of the highest-priority maskable interrupt that is
  /// pending now (for example 0x1FF2 for the SCI), or 0 for none.
  virtual uint16_t pendingInterrupt() { return 0; }
};

class Cpu6805 {
 public:
  struct Registers {
    uint8_t a = 0;
    uint8_t x = 0;
    uint8_t sp = 0xFF;   // 6 bits in $C0-$FF
    uint16_t pc = 0;
    uint8_t ccr = 0xE8;  // 1 1 1 H I N Z C
  };
  // Condition code bits.
  static constexpr uint8_t kH = 0x10, kI = 0x08, kN = 0x04, kZ = 0x02, kC = 0x01;

  explicit Cpu6805(Bus& bus) : bus_(bus) {}

  /// Reset: SP = $FF, I set, PC from the reset vector at $1FFE.
  void reset();
  /// Runs one instruction, or takes a pending interrupt, and returns the
  /// cycles it took.  While stopped or waiting with nothing to wake it, it
  /// returns 0 and does nothing.
  int step();
  /// Starts executing at `pc` (the bootstrap ROM's jump to a loaded program).
  void jump(uint16_t pc) { regs_.pc = pc; }

  Registers& regs() { return regs_; }
  const Registers& regs() const { return regs_; }
  /// True after WAIT until an interrupt wakes the core.
  bool waiting() const { return waiting_; }
  /// True after STOP until an interrupt (or reset) wakes the core.
  bool stopped() const { return stopped_; }
  /// Opcodes run that the 68HC05 does not define (each is taken as a
  /// two-cycle no-operation).
  unsigned long illegalOpcodes() const { return illegal_; }

 private:
  Bus& bus_;
  Registers regs_;
  bool waiting_ = false;
  bool stopped_ = false;
  unsigned long illegal_ = 0;
};

}  // namespace eepgm::board
