#pragma once
// The commands a board takes on its control channel: the board's buttons
// and switches, for a person, a test or a script.

#include <string_view>

#include "board/board.h"
#include "platform/control_channel.h"

namespace eepgm::board {

/// Runs one command on `board` at time `now`:
///   reset                      presses the Reset switch
///   switch user|bootstrap      moves the User/Bootstrap switch (it acts at
///                              the next reset, as on the board)
///   erase on|off               moves the Erase switch
///   status                     the switches and what the chip is doing
///   pin PORT BIT 0|1           the level the outside world puts on a port pin
///   break [ADDR], delete ADDR  breakpoints: stop before the instruction at ADDR
///   stop, continue             stop the CPU, let it go on (refused while the
///                              bootstrap ROM runs, as break and step are)
///   step [N]                   N instructions (1), then stopped
///   regs                       "PC=0080 A=01 X=00 SP=00FF CC=E0 H=0 I=0 N=0 Z=0
///                              C=0 stopped cycles=1234" (running, stopped or
///                              bootstrap)
///   mem ADDR [LEN]             a hex dump, 16 bytes a row
///   dis ADDR [N]               N instructions disassembled
///   trace on [FILE] | off      every instruction run, into FILE (absolute)
///   help                       these commands
/// regs, mem and dis change nothing: no flag is cleared, no counter latched.
/// ADDR is hex, with or without $ or 0x; LEN and N are decimal.
/// Words may be separated by any blanks; a command it does not know is
/// refused with the reason.
ControlReply runBoardCommand(Board& board, std::string_view command, double now);

}  // namespace eepgm::board
