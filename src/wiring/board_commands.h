#pragma once
// The commands a board takes on its control channel: the board's buttons
// and switches and a small debugger, for a person, a test or a script.

#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "platform/control_channel.h"

namespace eepgm::board {

/// Runs one command of boardCommands() on `board` at time `now`.  Words
/// may be separated by any blanks; a command it does not know, or one with
/// the wrong arguments, is refused with the reason.
ControlReply runBoardCommand(Board& board, std::string_view command, double now);

/// A command as the help shows it: its words and what it does.
struct BoardCommand {
  std::string_view syntax;   // "mem ADDR [LEN]"
  std::string_view meaning;  // with its defaults in parentheses
};

/// Every command the board takes, in the order the help lists them: the one
/// list that `help` and eepgm-board's usage text come from.
const std::vector<BoardCommand>& boardCommands();

/// The commands and the notes on their arguments, as `help` answers, with
/// `indent` before each line (eepgm-board's usage indents them).
std::string boardCommandHelp(std::string_view indent = "");

}  // namespace eepgm::board
