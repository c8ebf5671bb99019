#pragma once
// The board's switches, timing and faults as words, shared by the
// standalone board's command line (--word) and $EEPGM_BOARD (words separated
// by commas) for the built-in board.  One table (in options.cpp) holds
// every word, how it is applied and what it means; the parser, eepgm-board's
// usage text and the README's table (compared by a test) come from it.

#include <string>
#include <string_view>

#include "board/board.h"

namespace eepgm::board {

/// Applies one word of the table to `config`.
/// Returns false and sets `error` for a word or value it does not know;
/// `config` is then unchanged.
bool applyOption(Config& config, std::string_view word, std::string& error);

/// Applies a list of words separated by commas (blanks around them and
/// empty words are ignored).  Stops at the first bad word.
bool applyOptions(Config& config, std::string_view words, std::string& error);

/// Where the board keeps its EEPROM by default: $XDG_STATE_HOME/eepgm/
/// eeprom.bin, or ~/.local/state/eepgm/eeprom.bin; "" when neither
/// $XDG_STATE_HOME nor $HOME is set.
std::string defaultEepromFile();

/// The table as usage lines: each row's words after `prefix` ("--" for
/// eepgm-board's command line), its meaning from column 34, wrapped to 79
/// columns.
std::string optionUsage(std::string_view prefix);

/// The note on the numbers of the values, a line for below the usage.
std::string_view optionNote();

/// The table in Markdown, as the README shows it.
std::string optionMarkdown();

}  // namespace eepgm::board
