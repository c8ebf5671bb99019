#pragma once
// The chip's bootstrap ROM, played by the board rather than run as 6805
// code: after a reset with the switch on Bootstrap it sets the SCI to its
// line and sends one byte, then takes requests of three bytes (address
// high, address low, data) and answers each with what the cell reads after
// it.
//
// - The first request sets the mode until the next reset: one for $007D
//   (the RAM load's start) begins a RAM load, in which every request stores
//   its byte, $FF included; any other begins programming, in which data $FF
//   only reads the cell.
// - A first byte of $FF, where a request would begin, starts the loaded
//   program at $007D: the board's CPU takes over.
// - It answers at once unless Config::program_time asks it to take that
//   long over each EEPROM byte it writes, one byte at a time: a request that
//   came in while the last was being programmed waits for it.
// - Faults: late echoes delay every answer (not its first byte); a chip that
//   stops answering ignores everything after that many requests until the
//   next reset; a lost cell answers the byte it was sent and keeps nothing.
//
// Like the board it keeps no clock: every call says what time it is.  Its
// answers wait in order for the SCI's transmitter.

#include <cstdint>
#include <deque>

#include "board/board.h"
#include "board/sci.h"

namespace eepgm::board {

class BootstrapRom {
 public:
  /// The chip's cells as the ROM reaches them.
  class Cells {
   public:
    /// A request's write.  False when a programmed EEPROM byte could not be
    /// kept: its answer then goes out inverted, so that the PC does not
    /// count it as burnt.
    virtual bool store(uint16_t address, uint8_t value) = 0;
    /// What the cell reads as, without side effects.
    virtual uint8_t readCell(uint16_t address) const = 0;

   protected:
    ~Cells() = default;
  };

  /// What the ROM sets the SCI to: 9615 baud at a 2 MHz bus (prescaler 13,
  /// divider 1), transmitter and receiver on.
  static constexpr uint8_t kBaud = 0xC0;
  static constexpr uint8_t kSccr2 = Sci::kTe | Sci::kRe;
  /// A first request byte of $FF starts the loaded program.
  static constexpr uint8_t kStartByte = 0xFF;
  /// Programming mode: data $FF only reads the cell.
  static constexpr uint8_t kReadOnlyData = 0xFF;

  /// `config` is read as it stands at each request (its faults, the
  /// program time and the first byte can change while the board runs).
  BootstrapRom(const Config& config, Cells& cells, Sci& sci)
      : config_(config), cells_(cells), sci_(sci) {}

  /// A chip reset at `at`: no request, no mode, no answer waiting.
  void reset(double at);
  /// The ROM starts after a reset: the SCI set to its line, and the first
  /// byte (Config::reset_byte) ready to go at `at`.
  void start(double at);
  /// A byte from the line at `at`.  True when it is the start byte: the
  /// loaded program runs from now on, and the ROM takes nothing more.
  bool take(uint8_t byte, double at);
  /// Hands the SCI every answer ready by `at` while its transmitter is free.
  void transmit(double at);
  /// When the next answer can go out: infinity when none waits or the
  /// transmitter is busy (it goes when the SCI's own next event frees it).
  double nextEvent() const;

 private:
  enum class Mode { kFirst, kRamLoad, kProgramming };
  struct Answer {
    double at;
    uint8_t byte;
  };

  const Config& config_;
  Cells& cells_;
  Sci& sci_;
  Mode mode_ = Mode::kFirst;
  uint8_t request_[3] = {};
  int have_ = 0;
  long requests_ = 0;
  std::deque<Answer> answers_;
  double busy_until_ = 0;  // it programs a byte until then
};

}  // namespace eepgm::board
