#pragma once
// The commands a board takes on its control channel: the board's buttons
// and switches, for a person, a test or a script.

#include <string_view>

#include "board/board.h"
#include "board/control_channel.h"

namespace eepgm::board {

/// Runs one command on `board` at time `now`:
///   reset                      presses the Reset switch
///   switch user|bootstrap      moves the User/Bootstrap switch (it acts at
///                              the next reset, as on the board)
///   erase on|off               moves the Erase switch
///   status                     the switches and what the chip is doing
///   help                       these commands
/// Words may be separated by any blanks; a command it does not know is
/// refused with the reason.
ControlReply runBoardCommand(Board& board, std::string_view command, double now);

}  // namespace eepgm::board
