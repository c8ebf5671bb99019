#pragma once
// Code page 437: the glyphs the DOS text screen shows for each byte of a
// cell, and the way back from a typed character to its byte.

#include <cstdint>

namespace eepgm::cp437 {

/// The Unicode character a cell holding `byte` shows.  The control bytes
/// 1-31 and 127 have glyphs of their own (a face, card suits, arrows, a
/// house); byte 0 shows as a blank.
char32_t toUnicode(uint8_t byte);

/// A printable ASCII character that stands in for the cell's glyph on a
/// terminal that cannot show Unicode: the letter without its accent, "+",
/// "-" and "|" for box drawing, "#" for blocks, "?" where nothing is close.
char toAscii(uint8_t byte);

/// The byte (128-255) whose glyph is `c`, or -1 when the code page has no
/// such glyph there.  Used for typed characters outside ASCII.
int fromUnicode(char32_t c);

}  // namespace eepgm::cp437
