#pragma once
// The chip's 16-bit programmable timer: the free-running counter with its
// overflow, two output compares and two input captures, their flags in the
// timer status register and their interrupts.
//
// The timer keeps no clock and is never stepped: every call gives the bus
// cycles since the chip's reset, and the counter is worked out from them
// (the counter moves on every kPrescaler bus cycles).  Flags are set lazily:
// advance() sets those whose moment has come since the last call, and
// nextChange() says when the next one will, so that the board can run a
// waiting program straight to it.
//
// Guessed where the book's pages were not found: ICF2 and OCF2 clear as
// ICF1 and OCF1 do, through ICR2's and OCR2's low bytes ($1D, $1F); a write
// of an OCR's high byte stops its compares until the low byte is written
// (as on the family's other parts); TCAP2 captures on falling edges only.
//
// Not modelled: the output compare pins TCMP1 and TCMP2 (OLV1, OLV2, FOLV1
// and FOLV2 are kept and read back, and drive nothing), and the oscillator's
// start-up delay after a power-on reset (the counter starts at once).

#include <cstdint>
#include <limits>

#include "board/io_page.h"

namespace eepgm::board {

class Timer final : public IoRegisters {
 public:
  // Register addresses.
  static constexpr uint16_t kTcr = 0x12, kTsr = 0x13;
  static constexpr uint16_t kIcr1High = 0x14, kIcr1Low = 0x15, kOcr1High = 0x16, kOcr1Low = 0x17;
  static constexpr uint16_t kCounterHigh = 0x18, kCounterLow = 0x19;
  static constexpr uint16_t kAltCounterHigh = 0x1A, kAltCounterLow = 0x1B;
  static constexpr uint16_t kIcr2High = 0x1C, kIcr2Low = 0x1D, kOcr2High = 0x1E, kOcr2Low = 0x1F;
  // TCR bits.
  static constexpr uint8_t kIcie = 0x80, kOcie = 0x40, kToie = 0x20, kFolv2 = 0x10, kFolv1 = 0x08,
                           kOlv2 = 0x04, kIedg1 = 0x02, kOlv1 = 0x01;
  // TSR flags.
  static constexpr uint8_t kIcf1 = 0x80, kOcf1 = 0x40, kTof = 0x20, kIcf2 = 0x10, kOcf2 = 0x08;
  // Interrupt vectors: both captures share one, both compares another.
  static constexpr uint16_t kCaptureVector = 0x1FF8, kCompareVector = 0x1FF6,
                            kOverflowVector = 0x1FF4;
  /// What the counter holds at reset ($FFFC: the book's value).
  static constexpr uint16_t kResetCount = 0xFFFC;
  /// Bus cycles a count: the book's text breaks off before the prescaler, a
  /// sister part's identical sentence says a fixed divide-by-4, and a
  /// textbook's 2 us a count at a 2 MHz bus agrees.
  static constexpr uint64_t kPrescaler = 4;
  /// TCR after reset: the book's value was not found; everything off is what
  /// every other reset peripheral of the chip does.
  static constexpr uint8_t kTcrReset = 0x00;
  /// TSR after reset: the book says undefined; no flag set, so that no
  /// interrupt is pending before the program has cleared anything.
  static constexpr uint8_t kTsrReset = 0x00;

  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

  static constexpr RegisterRange kRegisters{kTcr, kOcr2Low};

  Timer() { reset(); }
  /// A chip reset at cycle 0: the counter at $FFFC, TCR and TSR cleared; the
  /// output compare registers keep their contents.
  void reset();

  /// A read by the CPU at bus cycle `now`, with its side effects (the LSB
  /// buffer of the counter, the steps of clearing a flag).
  uint8_t read(uint16_t address, uint64_t now);
  /// A register's value at `now` without side effects.
  uint8_t peek(uint16_t address, uint64_t now) const;
  /// A write by the CPU (the counters and TSR are read-only).
  void write(uint16_t address, uint8_t value, uint64_t now);

  /// The levels of the TCAP1 and TCAP2 pins from `now` on (true: high).  An
  /// edge of the selected polarity captures the counter.
  void setCapturePins(bool tcap1, bool tcap2, uint64_t now);

  /// Sets the flags whose moment has come by `now`.
  void advance(uint64_t now);
  /// The bus cycle at which the overflow or a compare next sets its flag,
  /// or kNever.
  uint64_t nextChange() const { return next_change_; }
  /// The same, for the events whose interrupt is enabled only.
  uint64_t nextInterrupt() const;

  /// The counter's value at `now`.
  static uint16_t counterAt(uint64_t now) {
    return static_cast<uint16_t>(kResetCount + now / kPrescaler);
  }
  /// TSR as the last advance() left it.
  uint8_t status() const { return tsr_; }
  /// The vector of the highest-priority enabled timer interrupt that is
  /// pending (captures, then compares, then the overflow), or 0.
  uint16_t pendingVector() const;

  // IoRegisters: every access at its bus cycle.
  uint8_t peekRegister(uint16_t address, const BusTime& at) const override {
    return peek(address, at.cycles);
  }
  uint8_t readRegister(uint16_t address, const BusTime& at) override {
    return read(address, at.cycles);
  }
  void writeRegister(uint16_t address, uint8_t value, const BusTime& at) override {
    write(address, value, at.cycles);
  }

 private:
  /// The first cycle after `after` at which the counter becomes `value`.
  static uint64_t nextCount(uint16_t value, uint64_t after);
  /// The flags that would be set by `now` (TSR included), without setting them.
  uint8_t flagsAt(uint64_t now) const;
  void plan();
  /// The second step of clearing `flag`: it clears when the last TSR read saw it.
  void clearStep(uint8_t flag);
  void capture(uint16_t& icr, bool held, uint8_t flag, uint64_t now);

  uint8_t tcr_ = kTcrReset;
  uint8_t tsr_ = kTsrReset;
  uint8_t seen_ = 0;  // flags the last TSR read found set: the first step of clearing
  uint16_t ocr1_ = 0, ocr2_ = 0;
  uint16_t icr1_ = 0, icr2_ = 0;
  bool ocr1_inhibited_ = false, ocr2_inhibited_ = false;  // MSB written, LSB not yet
  bool icr1_held_ = false, icr2_held_ = false;            // MSB read, LSB not yet
  bool lsb_buffered_ = false;                             // counter MSB read, LSB not yet
  uint8_t lsb_buffer_ = 0;
  bool tcap1_ = true, tcap2_ = true;
  uint64_t synced_ = 0;  // flags are set up to this cycle
  uint64_t next_overflow_ = 0, next_ocf1_ = 0, next_ocf2_ = 0;
  uint64_t next_change_ = 0;
};

}  // namespace eepgm::board
