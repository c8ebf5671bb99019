#pragma once
// The simulated programming board: an MC68HC805B6 with its bootstrap ROM,
// EEPROM, RAM, SCI, timer, ports and EEPROM control, and the board's
// switches and input pins, at the far end of a serial line.  It depends on
// nothing of the program; the program reaches it only through the serial
// seam (wiring/serial_sim.h) or a pty (eepgm-board).
//
// The board keeps no clock of its own: every call says what time it is, and
// the board first runs everything up to that moment (the CPU its cycles,
// each byte in flight delivered when its last bit arrives).  A program that
// waits for the SCI or the timer (BRSET/BRCLR on SCSR or TSR branching to
// itself, or WAIT) costs nothing: its time is skipped to the next event.
//
// Each byte crosses the line as its frame, from the PC's format to the
// chip's SCI format and back (frame.h), on a timed line and an instant one
// alike: 9600,E,7,1 and the chip's 9600,N,8,1 both have ten bits, so a
// terminal's 'C' reaches the chip as $C3 (the parity bit as bit 7) and the
// chip's echo of it decodes back to 'C'; a baud rate more than about 5% off
// gives wrong bytes or framing errors, as on a wire.

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/cpu6805.h"
#include "chip/line_format.h"

namespace eepgm::board {

class Debugger;

/// A serial line's framing, as one end of it is set up (its `bin` does not
/// matter here: the board takes every byte as it comes).
using chip::LineFormat;

/// Faults that tests and users can switch on.
struct Faults {
  bool silent = false;  // never answers the reset
  int bad_cell = -1;    // this address reads back with bad_xor applied
  uint8_t bad_xor = 0x01;
  int lost_cell = -1;     // programming this address echoes the byte sent
                          // but the cell keeps what it held
  double echo_delay = 0;  // seconds added before every answer
  long stop_after = -1;   // stops answering after this many requests
};

/// The levels the outside world puts on the chip's input pins (true and 1:
/// high).  A port bit set as an output drives its pin and ignores them.
struct Pins {
  uint8_t port[4] = {0x00, 0x00, 0x00, 0x00};  // ports A to D; nothing connected reads 0
  bool tcap1 = true;                           // the input captures' pins
  bool tcap2 = true;
  bool irq = true;  // the external interrupt's pin, high when idle
  bool operator==(const Pins&) const = default;
};

struct Config {
  bool bootstrap = true;     // the User/Bootstrap switch
  bool erase = true;         // the Erase switch: erase before programming
  bool line_timing = false;  // bytes take their time on the line; else instant
  std::string eeprom_file;   // where the EEPROM is kept; empty: not kept
  std::string symbols;       // the program the debugger's symbols come from
  Faults faults;
  Pins pins;  // the input pins' levels from the start
  // How long the bootstrap ROM takes to program an EEPROM byte before it
  // answers; 0: no time (a burn goes as fast as the line).
  double program_time = 0;
  double bus_hz = 2'000'000;  // bus clock (oscillator / 2)
  uint8_t reset_byte = 0x00;  // what the bootstrap ROM sends after reset
  // wireFromPc() and wireToPc() keep every byte the line carries, for
  // tests.  Off for a real session, which would otherwise hold all of it:
  // a program that sends without end fills the memory.
  bool keep_wire = true;
};

class Board {
 public:
  explicit Board(Config config);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  /// The PC opened its port with `format`.  Anything in flight is lost; the
  /// chip goes on with what it was doing (only reset() resets it, as only
  /// the Reset switch does on a board).
  void connect(const LineFormat& format, double now);
  /// The PC changed its port's settings while it is open (a pty's client
  /// sets them just after its open): bytes sent from now on use them.
  void setFormat(const LineFormat& format, double now);
  /// The PC closed its port.  The EEPROM is saved.
  void disconnect(double now);
  bool connected() const;

  /// Bytes the PC writes; with line timing each takes its frame time.
  void send(std::string_view bytes, double now);
  /// The number of bytes that have reached the PC by `now`.
  std::size_t available(double now);
  /// Takes up to n of the bytes that have reached the PC.
  std::string receive(std::size_t n, double now);
  /// When the next byte will reach the PC (or the CPU needs running), or
  /// infinity when nothing will happen without the PC.
  double nextEvent(double now);

  /// Resets the chip now (the Reset switch).  What its SCI had not yet got
  /// to the PC is lost; bytes that reached the PC before stay to be read.
  void reset(double now);
  /// The outside world sets the input pins' levels now; an edge on TCAP1,
  /// TCAP2 or IRQ is seen at this moment.  Config::pins follows.
  void setPins(const Pins& pins, double now);

  // For tests and the standalone board.
  uint8_t peek(uint16_t address) const;
  void poke(uint16_t address, uint8_t value);
  /// Every byte the PC sent, in order, since the board was made (nothing
  /// unless Config::keep_wire).
  const std::string& wireFromPc() const;
  /// Every byte the board sent to the PC, in order (as wireFromPc).
  const std::string& wireToPc() const;
  Config& config();
  /// Writes the EEPROM to its file now, whole or not at all (no-op without
  /// one, or when the file could not be read at the start, is no regular
  /// file or is another board's: it is then left as it is).
  void save();
  /// Why Config::symbols could not be loaded, or "".
  const std::string& symbolsError() const;
  /// Why the EEPROM file could not be read or written last, or "".
  const std::string& lastError() const;
  /// Why a byte programmed since the port was opened could not be kept in
  /// the EEPROM file (its echo went out inverted), or "".
  const std::string& keepFault() const;
  /// True when another board held the EEPROM file when this one last tried
  /// to take it (at its start): the file is then never written, and
  /// lastError() names it.
  bool eepromBusy() const;
  /// Tries again to take an EEPROM file another board held, reading the
  /// cells it holds now.  Why the board still may not use it ("PATH: in
  /// use by another board"), or "" when it may.
  std::string claimEeprom();
  /// True while a program runs on the CPU (from RAM, or from EEPROM with the
  /// switch on User).
  bool programRunning() const;
  /// Where the program on the CPU is now (meaningful while programRunning()).
  uint16_t programCounter() const;

  /// What the CPU has done since the board was made.
  struct Stats {
    uint64_t instructions = 0;
    uint64_t cycles = 0;          // cycles run, idle loops included
    uint64_t skipped_cycles = 0;  // of those, idle time skipped unsimulated
  };
  Stats stats() const;

  // ---- the debugger (debugger.h, wiring/board_commands.h) ----------------------
  //
  // While the CPU is stopped the chip's clock stands still for it: its
  // timer does not count and no interrupt is taken, while the SCI goes on
  // taking what the line brings (a byte waits in SCDR, later ones set OR,
  // as for a program that does not read them).

  /// What the CPU is doing: running a program, asleep in WAIT (waiting) or
  /// STOP (halted), stopped by the debugger, or not running one of its own
  /// (the bootstrap ROM, a silent chip, no reset yet).
  enum class CpuRun { kRunning, kWaiting, kHalted, kStopped, kBootstrap };
  struct CpuState {
    Cpu6805::Registers regs;
    uint64_t cycles = 0;  // bus cycles since the chip's reset
    CpuRun run = CpuRun::kBootstrap;
  };
  CpuState cpuState(double now);
  /// The breakpoints and the trace.
  Debugger& debugger();
  /// Stops the CPU before its next instruction; false, with the reason,
  /// while it runs no program.
  bool stopCpu(double now, std::string& why);
  /// Lets a stopped CPU go on; false, with the reason, when it is not
  /// stopped.
  bool continueCpu(double now, std::string& why);
  /// Runs up to `n` instructions now and leaves the CPU stopped; fewer when
  /// one reaches a breakpoint or a watch, or sleeps (WAIT, STOP).  Returns
  /// how many ran, or -1 with the reason while the CPU runs no program.
  int stepCpu(int n, double now, std::string& why);
  /// Where a stopped CPU runs to: over the instruction at PC (a JSR, BSR or
  /// SWI's routine run whole; any other instruction stepped), out of the
  /// innermost call, or to an address.  The CPU runs on and stops there (or
  /// at a breakpoint or watch on the way); Debugger::lastStop() tells.
  struct Go {
    enum To { kOver, kOut, kUntil } to;
    uint16_t address = 0;  // for kUntil
  };
  /// False, with the reason, when the CPU is not stopped or (kOut) is in
  /// no call.
  bool goCpu(const Go& go, double now, std::string& why);
  /// Sets a stopped CPU's registers; false, with the reason, when it is
  /// not stopped.
  bool setRegisters(const Cpu6805::Registers& regs, double now, std::string& why);
  /// Writes `bytes` from `address` as the CPU's stores would (an I/O
  /// register with its side effect, RAM), an EEPROM cell directly, kept in
  /// the EEPROM file as a programmed byte is.  False, with the reason, for
  /// the ROM or an unmapped cell (then nothing is written), or when the
  /// file cannot keep a byte.  The debugger's watches do not see it.
  bool store(uint16_t address, std::span<const uint8_t> bytes, double now, std::string& why);

  /// The most bytes kept for takeSciSent(); what comes beyond is dropped.
  static constexpr std::size_t kMaxSciSent = 4096;
  /// The bytes the chip's SCI sent since the last call, in the chip's own
  /// format, whether or not the PC's port is open: what the program says,
  /// for a client watching it.  What the line carries to the PC is not
  /// touched.
  std::string takeSciSent();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace eepgm::board
