#pragma once
// The terminal, through ncurses: the one class that ever writes to it.
//
// It mirrors the Screen model: each cell's code-page-437 byte is drawn as
// its glyph in UTF-8 (or as an ASCII stand-in when the locale is not UTF-8),
// the cursor goes where the model has it, and each bell of the model rings
// once.  No byte of a cell reaches the terminal raw, so nothing that came
// in from the serial line can send the user's terminal escape sequences.
// A terminal smaller than 80x25 shows a notice until it is large enough; a
// larger one shows the screen at its top left.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "platform/platform.h"

// ncurses' screen type, kept out of this header.
struct screen;

namespace eepgm {

class Signals;
// Each byte's cell as curses draws it, made once.
struct CellGlyphs;

/// The terminal cannot be used (TERM is unset or unknown, or names a
/// terminal that cannot move its cursor).
class TerminalUnusable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CursesDisplay : public Display {
 public:
  /// Takes over the terminal on standard input and output: raw input
  /// without echo, the alternate screen where the terminal has one.
  /// `signals` tells of size changes.  Throws TerminalUnusable.
  explicit CursesDisplay(Signals& signals);
  /// Gives the terminal back (close()).
  ~CursesDisplay() override;
  CursesDisplay(const CursesDisplay&) = delete;
  CursesDisplay& operator=(const CursesDisplay&) = delete;

  /// Mirrors the model (a new size of the terminal taken first); does
  /// nothing while suspended.  The model must outlive the display, which
  /// shows it once more at close().
  void present(const Screen& screen) override;
  /// Does nothing while suspended.
  void bell() override;
  /// True once the terminal's size has changed, until the next present
  /// (never while suspended: resume() draws afresh).
  bool stale() const override;
  void suspend() override;
  void resume(const Screen& screen) override;
  /// True while the too-small notice is shown.
  bool obscured() const override { return notice_ && !suspended_; }

  /// While suspended: writes `text` on the terminal as the shell has it
  /// (the normal screen), after clearing it when `clear` and the terminal
  /// can.  For the lines the program itself shows around an external
  /// program.
  void writeWhileSuspended(std::string_view text, bool clear);
  /// While suspended: with `on`, the keys come to the program one at a
  /// time, not echoed, as while it runs (typed-ahead input is dropped);
  /// without, the terminal is as the shell has it again.
  void keysWhileSuspended(bool on);

  /// Gives the terminal back in the state it was in before the program
  /// started; a terminal without an alternate screen first gets the last
  /// screen presented as it stands now (the way out's clear).  The display
  /// shows nothing more afterwards; a second call does nothing.
  void close();

 private:
  void takeSize();
  void drawNotice();
  void drawRows(const Screen& s);
  void followScrolls(const Screen& s);

  Signals& signals_;
  ::screen* term_ = nullptr;
  bool suspended_ = false;
  // The terminal switches to a screen of its own for the program, and back.
  bool alternate_screen_ = false;
  // The screen presented last, for the final frame at close().
  const Screen* last_ = nullptr;
  int rows_ = 0;
  int cols_ = 0;
  bool notice_ = false;
  // What the terminal shows, so that a frame draws only the cells that
  // differ; valid_ false forces every cell to be drawn.
  bool valid_ = false;
  std::array<std::array<uint8_t, Screen::kCols>, Screen::kRows> shown_{};
  // The model's count of scrolls that shown_ has followed.
  uint64_t shown_scrolls_ = 0;
  bool cursor_visible_ = true;
  std::unique_ptr<CellGlyphs> glyphs_;
};

}  // namespace eepgm
