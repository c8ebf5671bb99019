#pragma once
// The console routines every screen of the program shares: waiting for a
// key, the press-any-key prompt, the line input and its item rules, and the
// number formats of messages.

#include <cstdint>
#include <string>
#include <string_view>

#include "chip/text.h"  // upper(), used with the line input
#include "platform/platform.h"

namespace eepgm {

/// The user's side of the machine: the screen, the keyboard, and the waiter
/// that blocks between polls of the keyboard.  A small value of references,
/// passed by value.
struct Console {
  Screen& screen;
  Keyboard& keyboard;
  Waiter& waiter;
};

inline Console consoleOf(Platform& pf) { return {pf.screen, pf.keyboard, pf.waiter}; }

/// Polls the keyboard until a key arrives, blocking in the waiter between
/// polls, and returns it as the menus and the line input take keys: a
/// function, cursor or editing key, or Enter, with Shift, Ctrl or Alt is
/// the key alone (pc::withoutModifiers), so Ctrl-J is Enter.
std::string waitKey(Console con);

/// The bottom-line pause: "Press any key to continue" and the suffix on row
/// 25 (29 blanks for an empty suffix), one key into `lastkey`, the prompt
/// blanked again, the cursor back at column 1 of the row it was on.
void pressAnyKey(Console con, std::string& lastkey, std::string_view suffix = "");

/// Throws away every key typed so far: a report that a piece of work ends
/// with (a burn, a load, a dump) is answered only by a key pressed after it
/// appeared, never by one typed while the work ran.
void dropTypeAhead(Keyboard& keyboard);

/// The longest line the line input takes.
constexpr std::size_t kMaxLineInput = 255;

/// Reads one line: writes `prompt` and "? ", takes up to 255 characters
/// with echo and editing (Left, Right, Home, End, Backspace, Delete; ESC
/// empties the line), and on Enter moves to column 1 of the next line.  The
/// line is taken as one item (lineItem); when anything but blanks follows
/// the item, "Redo from start" is written and the line is asked again.
std::string lineInput(Console con, std::string_view prompt = "");

/// The item rules of the line input: leading blanks and tabs skipped; an
/// item that starts with a double quote runs to the next one (or the end)
/// without the quotes; otherwise it runs to the first comma or the end,
/// without its trailing blanks.  Returns false when anything but blanks
/// follows the item.
bool lineItem(std::string_view line, std::string& item);

/// Turns a hexadecimal text into a 16-bit integer, leaving the text with
/// its outer blanks removed and its letters in capitals.  Every character
/// counts (its code minus 48, or minus 55 when that exceeds 9); the sum
/// keeps only its low 16 bits, so 8000 to FFFF come out negative.
int16_t hexValue(std::string& text);

/// A decimal number as messages write it: a blank (or the minus sign)
/// before it and a blank after it.
std::string dosNumber(long value);

/// A number in hexadecimal capitals without leading zeros.
std::string hexText(unsigned value);

/// A number as `digits` hexadecimal capitals with leading zeros.
std::string hexDigits(unsigned value, int digits);

}  // namespace eepgm
