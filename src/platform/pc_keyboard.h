#pragma once
// The PC keyboard as a DOS program reads it: what each key gives alone and
// with Shift, Ctrl or Alt, as one table.
//
// The table is the BIOS keyboard's (the 101/102-key keyboard read with the
// extended keyboard functions, so that F11, F12 and Ctrl with the cursor
// keys have codes of their own).  Each cell is what the BIOS returns: the
// scan code in the high byte and the character in the low byte; a character
// of 0 makes an extended key, which DOS gives as NUL and the scan code.  The
// terminal decoder turns what a terminal sends into these keys, and the
// terminal emulation sends them on to the chip as they are.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace eepgm::pc {

/// The modifier keys held down with a key; an xterm-style modifier
/// parameter less one is this set (its "meta" bit counts as Alt).
enum Modifier : unsigned { kShift = 1, kAlt = 2, kCtrl = 4 };

/// The keys of the table that have a name rather than a character.
enum class Named {
  kNone,
  kEsc,
  kBackspace,
  kTab,
  kEnter,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kHome,
  kUp,
  kPageUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPageDown,
  kInsert,
  kDelete,
};

/// One key: a named key, or a character key by its unshifted character.
/// Each of the four cells is a BIOS word; 0 where the keyboard gives
/// nothing for that combination.
struct KeyRow {
  Named named;
  char ch;
  uint16_t normal;
  uint16_t shift;
  uint16_t ctrl;
  uint16_t alt;
};

/// Every key of the table, in the order of the keyboard's rows.
std::span<const KeyRow> table();

/// The DOS key text (platform/keys.h) of a BIOS word: its character, or NUL
/// and the scan code; "" for 0.
std::string dosKey(uint16_t word);

/// The DOS key of a named key with `modifiers` held.  Alt counts before
/// Ctrl and Ctrl before Shift, as the BIOS decides; a combination that has
/// no code of its own (Shift with a cursor key) gives the key alone.
std::string namedKey(Named key, unsigned modifiers);

/// The DOS key of a character key with `modifiers` held; `c` may be the
/// key's character with or without Shift ('a' or 'A', '1' or '!').  "" when
/// the table has no such key, or the keyboard gives nothing for that
/// combination (Ctrl-1).
std::string charKey(char c, unsigned modifiers);

/// A key with its modifiers taken off, as the menus and the line input read
/// keys: Enter, a function key or a cursor or editing key given with Shift,
/// Ctrl or Alt becomes the key alone (Ctrl-Right is Right, Shift-F10 is
/// F10, Ctrl-Enter's line feed, which is also Ctrl-J, is Enter).  Every
/// other key comes back as it is.
std::string withoutModifiers(std::string_view key);

}  // namespace eepgm::pc
