#pragma once
// The bootstrap reset wait: the user is told to set the board's switches and
// press Reset, and the PC waits for the first byte the chip's bootstrap ROM
// sends.  Every bootstrap exchange (EEPROM burn, RAM load, memory dump) starts
// with it.

#include "state/context.h"

namespace eepgm {

/// Whose wait it is: each caller has its own instruction lines, time-out
/// texts, screen positions and clean-up.
enum class ResetVariant { kProgramEEPROM, kProgramRAM, kMemoryDump };

/// How long the chip has to answer before the user is asked whether to wait
/// again, in seconds.
inline constexpr double kResetTimeLimit = 15.0;

/// Runs the reset wait on the open port (opened by the caller, together with
/// any files it needs).  Clears the screen, writes the variant's instructions
/// and counts the elapsed seconds on row 25; after 15 seconds the time-out
/// prompt offers another wait (any key) or giving up (ESC).  Keys other than
/// ESC during the wait are ignored; nothing is ever sent.  Each wait starts
/// by pressing the board's Reset through its reset line (Serial::pressReset),
/// which only a board the program can reach takes.
///
/// Returns true when the chip's first byte has arrived: it has been read and
/// dropped, the port and files stay open, and the variant's screen is set up
/// (cleared for the programmers, "Programming in process" for the RAM load).
/// Returns false when the user gave up with ESC: `curfile` holds ESC and
/// every file and the port are closed.  Blocks in the platform's waiter, so
/// the wait costs no CPU.
bool resetWait(Context& ctx, ResetVariant variant);

}  // namespace eepgm
