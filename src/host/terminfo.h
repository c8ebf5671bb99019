#pragma once
// The terminal's description (terminfo): the control strings the display
// writes, read once, with the padding that only slow hardware terminals
// needed taken out.

#include <array>
#include <stdexcept>
#include <string>

#include "platform/screen.h"

namespace eepgm {

/// The terminal cannot be used (TERM is unset or unknown, or names a
/// terminal that cannot move its cursor).
class TerminalUnusable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A control string without its padding ("$<50>").
std::string withoutPadding(const std::string& cap);

class TermCaps {
 public:
  /// Reads the description of $TERM for the terminal on `fd`.  Throws
  /// TerminalUnusable.
  explicit TermCaps(int fd);

  /// The cursor to `row`, `col` (from 0).  Those of the screen model's
  /// are made once each and kept.
  const std::string& moveTo(int row, int col);
  /// The scrolling region to rows `top`..`bottom` (from 0); empty when the
  /// terminal has none.  The last two asked for are kept.
  const std::string& region(int top, int bottom);
  /// Scrolls the region up by `n` rows, the cursor on its bottom row.  Those
  /// of up to a screen's rows are kept.
  const std::string& scrollUp(int n);
  bool canScroll() const { return !csr_.empty() && (!ind_.empty() || !indn_.empty()); }

  // Strings without parameters; empty where the terminal has none.
  std::string clear;        // the screen blanked, the cursor at the top left
  std::string clear_below;  // from the cursor to the end of the screen
  std::string hide_cursor;
  std::string show_cursor;
  std::string enter;        // to the screen of the program's own (alternate screen)
  std::string leave;        // back to the shell's screen
  std::string ring;         // the bell
  std::string margins_off;  // auto-margins off and on again
  std::string margins_on;
  // Writing the last column wraps at once (true) or only at the next
  // character (false: the terminal has the "xenl" glitch, as most do).
  bool wraps_at_once = false;
  // The size the description gives, for a terminal that does not tell.
  int size_rows = 24;
  int size_cols = 80;

 private:
  std::string cup_;
  // moveTo's strings for the screen's cells, made as they are first asked
  // for; empty: not made yet.
  std::array<std::array<std::string, Screen::kCols>, Screen::kRows> moves_;
  std::string move_;
  struct Kept {
    int key = -1;
    std::string text;
  };
  std::array<Kept, 2> regions_;
  std::array<std::string, Screen::kRows> scrolls_;
  std::string scroll_;
  std::string csr_;
  std::string ind_;
  std::string indn_;
};

}  // namespace eepgm
