#pragma once
// The commands a board takes on its control channel: the board's buttons
// and switches and a small debugger, for a person, a test or a script.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "host/control_channel.h"

namespace eepgm::board {

/// Runs one command of boardCommands() on `board` at time `now`.  Words
/// may be separated by any blanks; a command it does not know, or one with
/// the wrong arguments, is refused with the reason.
ControlReply runBoardCommand(Board& board, std::string_view command, double now);

/// A command the board takes: its name, its arguments and what it does as
/// the help shows them, and what runs it.  A command with two forms has a
/// row for each, one after the other, with the same `run`.
struct BoardCommand {
  /// Runs the command with the words after its name, refusing arguments it
  /// does not take with the reason.
  using Run = ControlReply (*)(Board& board, std::span<const std::string> args, double now);

  std::string_view name;   // "mem"
  std::string_view usage;  // "ADDR [LEN]"; empty: the command takes no arguments
  std::string_view help;   // with its defaults in parentheses
  Run run;

  /// The name and the usage, as the help's left column shows them.
  std::string syntax() const;
};

/// Every command the board takes, in the order the help lists them: the one
/// table that runBoardCommand() dispatches on and that `help` and
/// eepgm-board's usage text come from.
std::span<const BoardCommand> boardCommands();

/// An I/O register (or the option byte) as the chip holds it now, read
/// without side effects, with its bits by name from bit 7 down (the bits
/// without a name left out); the timer's 16-bit registers are one each.
struct IoRegister {
  uint16_t address;
  std::string_view name;  // "SCSR", "ICR1", "OPTION"
  unsigned value;
  int bytes;  // 1, or 2 for a 16-bit register (its high byte at `address`)
  struct Bit {
    std::string_view name;
    bool set;
  };
  std::vector<Bit> bits;
};
/// The registers `io` shows, in address order.
std::vector<IoRegister> ioRegisters(Board& board, double now);

/// The commands and the notes on their arguments, as `help` answers, with
/// `indent` before each line (eepgm-board's usage indents them).
std::string boardCommandHelp(std::string_view indent = "");

}  // namespace eepgm::board
