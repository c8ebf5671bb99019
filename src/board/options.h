#pragma once
// The board's switches, timing and faults as words, shared by the
// standalone board's command line (--word) and $EEPGM_BOARD (words separated
// by commas) for the built-in board.

#include <string>
#include <string_view>

#include "board/board.h"

namespace eepgm::board {

/// Applies one word to `config`:
///   bootstrap, user            the User/Bootstrap switch
///   erase, no-erase            the Erase switch
///   timing, instant            line timing of the baud rate, or instant bytes
///   reset-byte=HEX             what the bootstrap ROM sends after reset
///   bus-hz=HZ                  the bus clock, 1000 to 100000000
///   eeprom=FILE                where the EEPROM is kept ("eeprom=": nowhere)
///   pins=ITEM[/ITEM...]        input pin levels: A:HEX to D:HEX for a port,
///                              TCAP1:0|1, TCAP2:0|1, IRQ:0|1
///   program-time[=SECONDS]     the bootstrap ROM takes this long to program
///                              each EEPROM byte (alone: the chip's 10 ms;
///                              0: no time, the default)
///   silent                     the chip never answers the reset
///   late-echo[=SECONDS]        every answer comes late (0.15 s by default)
///   stop-after=N               no answers after N requests
///   bad-cell=ADDR[:XOR]        that cell reads back with XOR applied ($01)
///   lost-cell=ADDR             programming that cell echoes the byte sent,
///                              but the cell keeps what it held
/// Numbers marked HEX and ADDR are hexadecimal, with or without "$" or "0x".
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

}  // namespace eepgm::board
