#pragma once
// The board's switches, timing and faults as words, shared by the
// standalone board's command line (--word) and $EEPGM_BOARD (words separated
// by commas) for the built-in board.

#include <string>
#include <string_view>

#include "board/board.h"

namespace eepgm::board {

/// Applies one word ("instant", "timing", "user", "bootstrap", "no-erase",
/// "erase", "silent", "late-echo", "stop-after=N", "bad-cell=ADDR",
/// "eeprom=FILE", "reset-delay=SECONDS").  Returns false and sets `error`
/// for a word it does not know.
bool applyOption(Config& config, std::string_view word, std::string& error);

/// Applies a list of words separated by commas.
bool applyOptions(Config& config, std::string_view words, std::string& error);

/// Where the board keeps its EEPROM by default: $XDG_STATE_HOME/eepgm/
/// eeprom.bin, or ~/.local/state/eepgm/eeprom.bin.
std::string defaultEepromFile();

}  // namespace eepgm::board
