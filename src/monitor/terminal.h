#pragma once
// The terminal: the PC as a plain serial terminal to the program in the chip.

#include "platform/board_controls.h"
#include "platform/console.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// Main-menu command 6: the line parameters offered from `br` and asked
/// for, the port opened with them (`curparams`, `newparams`, `portspec`),
/// and the terminal on it until F10; returns to the main menu.  Records its
/// name in `modname`.  A port text the port cannot parse (error 64) gets the
/// error handler's parameter screen, which offers the default parameters,
/// and the open is tried again with the answer, as often as it fails; q
/// there returns to the main menu.
///
/// Where the port's board has `controls` (the built-in board, an
/// eepgm-board link), F12 presses its Reset and F11 moves its
/// User/Bootstrap switch, whose position row 25 shows from the start; on a
/// real port (`controls` null, or reaching no board at the port's open)
/// they are keys for the chip as any other.
///
/// What `st.capture` asks for besides: the log of every byte received
/// (monitor/capture.h), appended through `appends`; with its keys, F6 the hex view, F7 the log and
/// F8 the timestamps, whose states row 24's rule ends with; with reconnect, a port that goes away
/// is waited for, by its path, until it is back or ESC.  With `gather`, a
/// few bytes that come alone on a slow line are left to gather for the time
/// of some more bytes before they are shown (so that a paced stream is
/// taken in runs, not a wake-up a byte); never for longer than would bring
/// XOFF near, and never past a key.
void terminal(Console con, Serial& serial, BoardControls* controls, Clock& clock,
              AppendFiles* appends, Files& files, State& st, bool gather = false);

}  // namespace eepgm
