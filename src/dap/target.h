#pragma once
// What a debugging session debugs, asked the same way whatever it is: a
// board of the session's own (dap/own_board.h), or a board that another
// program also talks to, attached over its control channel
// (dap/attached_board.h).  The session's requests go through this alone,
// so that each works alike on both.
//
// Addresses are the chip's; a read or a write never goes past $1FFF (the
// session keeps its requests inside the chip).  What the board refuses is
// thrown as a TargetRefused with the board's reason, which the session
// answers with the request's name before it.

#include <poll.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/cpu6805.h"
#include "board/debugger.h"
#include "board/symbols.h"

namespace eepgm::dap {

/// What the board refused, or why it could not be asked (an attached board
/// lost): the session's error response says "REQUEST: " and `why`.
struct TargetRefused {
  std::string why;
};

class Target {
 public:
  virtual ~Target() = default;

  /// The program's labels and lines, and the folder its sources are in.
  board::Symbols symbols;
  std::string folder;

  using Registers = board::Cpu6805::Registers;
  virtual Registers registers() = 0;
  /// True while the CPU is stopped (held by the debugger).
  virtual bool stopped() = 0;
  /// Sets a register (A X SP PC CC) or a flag (H I N Z C) of the stopped
  /// CPU to `value`, which the caller has checked fits it.
  virtual void setRegister(std::string_view name, unsigned value) = 0;

  /// `count` bytes from `first`, read without side effects.
  virtual std::string read(uint16_t first, std::size_t count) = 0;
  /// Writes `bytes` from `first`.
  virtual void write(uint16_t first, std::string_view bytes) = 0;

  /// A call or interrupt not yet returned from: where it was made.
  struct Call {
    uint16_t from;
    bool interrupt;
  };
  /// The calls open, innermost first.
  virtual std::vector<Call> calls() = 0;

  /// An I/O register (or the option byte) as the board's `io` shows it.
  struct IoRegister {
    uint16_t address = 0;
    std::string name;  // "SCSR", "ICR1", "OPTION"
    unsigned value = 0;
    int bytes = 1;                                   // 2 for a 16-bit timer register
    std::vector<std::pair<std::string, bool>> bits;  // by name, from bit 7 down
  };
  virtual std::vector<IoRegister> io() = 0;

  /// Every breakpoint, by address, each with its condition's text ("" for
  /// none), in place of those set before.
  virtual void setBreakpoints(const std::map<uint16_t, std::string>& breaks) = 0;
  /// A watch on one byte: board::Debugger::kRead, kWrite or both.
  struct Watch {
    uint16_t address;
    uint8_t access;
  };
  /// Every watch, in place of those set before.
  virtual void setWatches(const std::vector<Watch>& watches) = 0;

  /// How the CPU goes on: until it meets a breakpoint or a watch, one
  /// instruction, over a call, out of the routine it is in.
  enum class Go { kContinue, kStep, kOver, kOut };
  /// Lets the CPU go on; its next stop comes from poll().  Continuing a
  /// CPU that runs already is no fault.
  virtual void go(Go how) = 0;
  /// Stops the CPU; the stop comes from poll().
  virtual void stop() = 0;
  /// The editor ends the program: a board of the session's own stops; an
  /// attached one runs on for the other programs that use it.
  virtual void terminate() = 0;

  /// Why the CPU stopped last, as the board's debugger says it.
  struct Stop {
    board::Debugger::Stop::Why why = board::Debugger::Stop::Why::kNone;
    uint16_t pc = 0;
    std::string text;  // "break at 080F (wait, demo.asm:25)"
  };
  virtual Stop lastStop() = 0;

  /// What happened since the last poll().
  struct Happened {
    std::string chip;          // the bytes the chip sent on its SCI
    std::optional<Stop> stop;  // the CPU stopped (since go() or stop(), on a board of one's own)
    std::string lost;          // an attached board's session ended: which, and why
  };
  /// Runs the board up to now and says what happened.
  virtual Happened poll() = 0;
  /// The descriptors poll() wants watched.
  virtual void addPollFds(std::vector<pollfd>& fds) const = 0;
  /// When poll() should run next without any descriptor ready.
  virtual double nextEvent() = 0;
  /// The board's clock.
  virtual double now() const = 0;
  /// The session ends: the board's files are kept, an attached board is
  /// left running without the session's breakpoints and watches.  Returns
  /// what could not be done so ("" when all was).
  virtual std::string end() = 0;
};

}  // namespace eepgm::dap
