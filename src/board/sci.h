#pragma once
// The chip's serial communications interface: the BAUD, SCCR1, SCCR2, SCSR
// and SCDR registers, a transmitter with its data register and shift
// register, and a receiver, as a program on the chip sees them.
//
// Like the board it keeps no clock: every call says what time it is.  Bytes
// leave through a callback when they start on the wire; bytes arrive
// through receive() when their last bit has come in.
//
// Not modelled: the transmitter's preamble when TE is set, breaks (SBK),
// the noise flag (NF is never set) and the receiver's wake-up: while RWU is
// set the receiver drops every byte, until the program clears RWU.

#include <cstdint>
#include <functional>
#include <limits>

#include "board/frame.h"
#include "board/io_page.h"

namespace eepgm::board {

class Sci final : public IoRegisters {
 public:
  // Register addresses.
  static constexpr uint16_t kBaud = 0x0D, kSccr1 = 0x0E, kSccr2 = 0x0F, kScsr = 0x10, kScdr = 0x11;
  // SCSR flags.
  static constexpr uint8_t kTdre = 0x80, kTc = 0x40, kRdrf = 0x20, kIdle = 0x10, kOr = 0x08,
                           kNf = 0x04, kFe = 0x02;
  // SCCR2 bits.
  static constexpr uint8_t kTie = 0x80, kTcie = 0x40, kRie = 0x20, kIlie = 0x10, kTe = 0x08,
                           kRe = 0x04, kRwu = 0x02, kSbk = 0x01;
  // SCCR1 bits.
  static constexpr uint8_t kR8 = 0x80, kT8 = 0x40, kM = 0x10, kWake = 0x08;
  /// The SCI's interrupt vector.
  static constexpr uint16_t kVector = 0x1FF2;

  /// Called when a byte starts on the wire: its data bits (9 with M set),
  /// the transmitter's framing and the time its start bit begins.
  using Transmit = std::function<void(uint16_t data, const FrameFormat& format, double start)>;

  /// `instant`: a frame takes no time on the wire.
  Sci(double bus_hz, bool instant, Transmit transmit);

  /// The registers as after a chip reset: everything off, TDRE and TC set.
  void reset();
  /// Follows a change of the bus clock or of the line's timing.
  void setClock(double bus_hz, bool instant) {
    bus_hz_ = bus_hz;
    instant_ = instant;
  }

  static constexpr RegisterRange kRegisters{kBaud, kScdr};
  /// A read by the CPU, with its side effects (the first or second step of
  /// clearing flags).
  uint8_t read(uint16_t address);
  /// A register's value without side effects.
  uint8_t peek(uint16_t address) const;
  /// A write by the CPU.
  void write(uint16_t address, uint8_t value, double now);
  /// The bootstrap ROM's own use of the transmitter: sends `byte` when the
  /// transmit data register is free.  Returns false when it is not.
  bool send(uint8_t byte, double now);

  /// Framing of each direction, from BAUD, SCCR1 and the bus clock.
  FrameFormat txFormat() const;
  FrameFormat rxFormat() const;

  /// True when the receive data register can take a byte without overrun.
  bool rxFree() const { return !(scsr_ & kRdrf); }
  bool txFree() const { return !tdr_full_; }
  /// A frame from the line has ended at `now`.
  void receive(const Decoded& frame, double now);
  /// A frame from the line begins at `start`: the line is no longer idle.
  void lineBusy(double start);

  /// When the SCI next changes by itself (a frame sent, the line found idle),
  /// or infinity.
  double nextEvent() const { return tx_end_ < idle_at_ ? tx_end_ : idle_at_; }
  /// Runs the SCI's own changes up to `now`.
  void advance(double now);

  /// kVector when an enabled SCI interrupt is pending, else 0.
  uint16_t pendingVector() const;
  uint8_t status() const { return scsr_; }

  // IoRegisters: a write takes effect at the CPU's time.
  uint8_t peekRegister(uint16_t address, const BusTime&) const override { return peek(address); }
  uint8_t readRegister(uint16_t address, const BusTime&) override { return read(address); }
  void writeRegister(uint16_t address, uint8_t value, const BusTime& at) override {
    write(address, value, at.seconds);
  }

 private:
  void loadShift(double now);
  double frameSeconds(const FrameFormat& f) const;

  static constexpr double kNever = std::numeric_limits<double>::infinity();
  double bus_hz_;
  bool instant_;
  Transmit transmit_;
  uint8_t baud_ = 0, sccr1_ = 0, sccr2_ = 0, scsr_ = kTdre | kTc;
  uint16_t rdr_ = 0;  // receive data register (9 bits)
  uint16_t tdr_ = 0;  // transmit data register (9 bits)
  bool tdr_full_ = false;
  bool shifting_ = false;
  double tx_end_ = kNever;   // when the frame in the shift register ends
  double idle_at_ = kNever;  // when the line will have been idle a whole frame
  bool idle_armed_ = false;  // a byte has come in since IDLE was last set
  uint8_t seen_ = 0;         // flags an SCSR read found set: the first step of clearing
};

}  // namespace eepgm::board
