#pragma once
// The bootstrap reset wait: the user is told to set the board's switches and
// press Reset, and the PC waits for the first byte the chip's bootstrap ROM
// sends.  Every bootstrap exchange (EEPROM burn, RAM load, memory dump) starts
// with it.

#include "link/bootstrap.h"
#include "platform/console.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// Whose wait it is: each caller has its own instruction lines, time-out
/// texts, screen positions and clean-up.
enum class ResetVariant { kProgramEEPROM, kProgramRAM, kMemoryDump };

/// Runs the reset wait on the open port of `line` (opened by the caller,
/// together with any files it needs): the screen around
/// bootstrap::awaitFirstByte.  Clears the screen, writes the variant's
/// instructions and counts the elapsed seconds on row 25; after
/// bootstrap::kResetTimeLimit seconds the time-out prompt offers another
/// wait (any key) or giving up (ESC).  Keys other than ESC during the wait
/// are ignored, and every keyboard poll goes into `lastkey`; nothing is ever
/// sent.  Each wait starts by pressing the board's Reset through the line's
/// board controls, which only a board the program can reach has.  A chip that runs its own program
/// (its switch at User) answers nothing: rows 16 and 17 say so and ask for the switch at Bootstrap
/// and a Reset, and the wait goes on.
///
/// Returns true when the chip's first byte has arrived: it has been read and
/// dropped, the port and files stay open, and the variant's screen is set up
/// (cleared for the programmers, "Programming in process" for the RAM load).
/// Returns false when the user gave up with ESC: `curfile` holds ESC and
/// every file and the port are closed.  Blocks in the waiter, which watches
/// the keyboard as well as the line, so the wait costs no CPU.
bool resetWait(Console con, bootstrap::Line& line, Files& files, State& st, ResetVariant variant);

}  // namespace eepgm
