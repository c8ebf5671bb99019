#pragma once
// The 68HC05 CPU core: instruction-stepped, on a bus of read and write
// calls that the board maps its memory and registers onto.
//
// Each step() fetches one opcode, decodes it through a 256-entry table in
// opcode-map order (high nibble the addressing mode, low nibble the
// operation) and returns the instruction's bus cycles.  Between
// instructions, while I is clear, the core asks the bus for a pending
// interrupt and takes it in place of the next instruction.  The core never
// blocks: WAIT and STOP only make step() return 0 until an interrupt wakes
// it, and an opcode the chip does not define runs as a 2-cycle no-operation.
//
// Addresses reach the bus as 16 bits (PC and effective addresses wrap at
// $FFFF); the board decides how many address lines it decodes.  The stack
// is the 64 bytes $C0-$FF: SP wraps inside them.

#include <cstdint>

namespace eepgm::board {

/// The CPU's view of the chip.
class Bus {
 public:
  virtual ~Bus() = default;
  virtual uint8_t read(uint16_t address) = 0;
  virtual void write(uint16_t address, uint8_t value) = 0;
  /// The vector address of the highest-priority maskable interrupt that is
  /// pending now (for example 0x1FF2 for the SCI), or 0 for none.  The core
  /// asks only while I is clear.  While the core is stopped, report only
  /// what wakes a stopped chip (the external IRQ): STOP halts the oscillator.
  virtual uint16_t pendingInterrupt() { return 0; }
  /// The core has taken the interrupt of `vector` (one pendingInterrupt()
  /// gave): a latched request, such as the external IRQ's, clears now.
  virtual void interruptTaken(uint16_t /*vector*/) {}
  /// The level of the IRQ pin, which BIH and BIL test: true for high (the
  /// idle level).
  virtual bool irqPinHigh() { return true; }
  /// The core went into a routine: JSR or BSR (`interrupt` false: two bytes
  /// pushed), SWI or an interrupt (five).  `from` is the instruction's
  /// address (for an interrupt, the one it came in place of), `to` where it
  /// went on, `sp` the stack pointer before the push.  For a debugger's
  /// call stack, and only after Cpu6805::reportCalls(true).
  virtual void called(uint16_t /*from*/, uint16_t /*to*/, uint8_t /*sp*/, bool /*interrupt*/) {}
  /// The core returned (RTS, RTI) with `sp` the stack pointer after it.
  virtual void returned(uint8_t /*sp*/) {}
};

class Cpu6805 {
 public:
  struct Registers {
    uint8_t a = 0;
    uint8_t x = 0;
    uint8_t sp = 0xFF;  // 6 bits in $C0-$FF
    uint16_t pc = 0;
    uint8_t ccr = 0xE8;  // 1 1 1 H I N Z C
  };
  // Condition code bits.
  static constexpr uint8_t kH = 0x10, kI = 0x08, kN = 0x04, kZ = 0x02, kC = 0x01;
  /// The vectors the core itself reads (two bytes each, high byte first).
  static constexpr uint16_t kResetVector = 0x1FFE, kSwiVector = 0x1FFC;
  /// Bus cycles of the interrupt entry, the same as SWI.
  static constexpr int kInterruptCycles = 10;

  explicit Cpu6805(Bus& bus) : bus_(&bus) {}
  /// The core goes on on another bus (a debugger's that watches its
  /// accesses).
  void setBus(Bus& bus) { bus_ = &bus; }
  /// Tells the bus of every call and return (Bus::called, Bus::returned).
  void reportCalls(bool on) { report_calls_ = on; }

  /// Reset: SP = $FF, I set, PC from the reset vector at $1FFE; wakes a
  /// waiting or stopped core.  A, X and H N Z C read 0 afterwards (the chip
  /// leaves them undefined).
  void reset();
  /// Runs one instruction, or takes a pending interrupt, and returns the
  /// cycles it took.  While stopped or waiting with nothing to wake it, it
  /// returns 0 and does nothing.
  int step();

  Registers& regs() { return regs_; }
  const Registers& regs() const { return regs_; }
  /// True after WAIT until an interrupt wakes the core.
  bool waiting() const { return waiting_; }
  /// True after STOP until an interrupt (or reset) wakes the core.
  bool stopped() const { return stopped_; }
  /// Opcodes run that the 68HC05 does not define (each is taken as a
  /// two-cycle no-operation), counted since construction.
  unsigned long illegalOpcodes() const { return illegal_; }
  /// Interrupts taken (SWI not among them), counted since construction.
  unsigned long interruptsTaken() const { return interrupts_; }

 private:
  // The instruction handlers and their helpers (cpu6805.cpp).
  struct Exec;
  friend struct Exec;

  Bus* bus_;
  bool report_calls_ = false;
  Registers regs_;
  bool waiting_ = false;
  bool stopped_ = false;
  unsigned long illegal_ = 0;
  unsigned long interrupts_ = 0;
};

}  // namespace eepgm::board
