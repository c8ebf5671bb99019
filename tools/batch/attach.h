#pragma once
// The line joined to standard input and output, raw bytes both ways, so
// that a script can talk to the program it loaded.

#include "batch/board_line.h"

namespace eepgm::batch {

/// After the end of input the line is still copied out until it has been
/// quiet this long, so that the answer to the last bytes sent is not lost.
inline constexpr double kAttachLinger = 0.5;

/// Copies standard input to the line and the line to standard output until
/// the input ends (and the line has been quiet for kAttachLinger), or, when
/// standard input is a terminal (put in raw mode meanwhile), Ctrl-] is
/// typed.  Throws Interrupted on a signal, DosError when the port fails.
void attach(BoardLine& board, const Signals& signals);

}  // namespace eepgm::batch
