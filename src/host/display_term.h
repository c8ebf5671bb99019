#pragma once
// The terminal: the one class that ever writes to it.
//
// It mirrors the Screen model: each cell's code-page-437 byte is drawn as
// its glyph in UTF-8 (or as an ASCII stand-in when the locale is not UTF-8),
// the cursor goes where the model has it, and each bell of the model rings
// once.  No byte of a cell reaches the terminal raw, so nothing that came
// in from the serial line can send the user's terminal escape sequences.
// A terminal smaller than 80x25 shows a notice until it is large enough; a
// larger one shows the screen at its top left.
//
// It keeps what the terminal shows and writes each frame itself: the
// control strings of the terminal's description (terminfo) that bring the
// terminal from what it shows to the model (the rows the model scrolled
// scrolled on the terminal too, the cells that changed, the cursor), all in
// one write.

#include <termios.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/terminfo.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace eepgm {

class Signals;

class TermDisplay : public Display {
 public:
  /// Takes over the terminal on standard input and output: raw input
  /// without echo, the alternate screen where the terminal has one.
  /// `signals` tells of size changes.  Throws TerminalUnusable.
  explicit TermDisplay(Signals& signals);
  /// Gives the terminal back (close()).
  ~TermDisplay() override;
  TermDisplay(const TermDisplay&) = delete;
  TermDisplay& operator=(const TermDisplay&) = delete;

  /// Mirrors the model (a new size of the terminal taken first); does
  /// nothing while suspended.  The model must outlive the display, which
  /// shows it once more at close().
  void present(const Screen& screen) override;
  /// Does nothing while suspended.
  void bell() override;
  /// True once the terminal's size has changed, until the next present
  /// (never while suspended: resume() draws afresh).
  bool stale() const override;
  /// Gives the terminal to the shell as it had it: the shell's screen, its
  /// modes, the cursor shown.
  void suspend() override;
  /// Takes the terminal back and draws the whole screen afresh.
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
  void enter();
  void leave();
  void takeSize();
  void drawNotice();
  void followScrolls(const Screen& s);
  void drawRows(const Screen& s);
  void moveTo(int row, int col);
  /// moveTo, or across a few cells of `cells`, the row the cursor is on,
  /// by writing them again.
  void cursorTo(int row, int col, const std::array<uint8_t, Screen::kCols>& cells);
  void setCursorVisible(bool visible);
  /// Writes out_ to the terminal and empties it.
  void flush();

  Signals& signals_;
  TermCaps caps_;
  bool open_ = false;
  bool suspended_ = false;
  // The terminal's modes as the shell had them, and as the program has them.
  termios shell_modes_{};
  termios program_modes_{};
  bool have_modes_ = false;
  // The screen presented last, for the final frame at close().
  const Screen* last_ = nullptr;
  int rows_ = 0;
  int cols_ = 0;
  bool notice_ = false;
  // What the terminal shows, so that a frame draws only the cells that
  // differ; valid_ false: the terminal is cleared and drawn afresh.
  bool valid_ = false;
  std::array<std::array<uint8_t, Screen::kCols>, Screen::kRows> shown_{};
  // The model's count of scrolls that shown_ has followed.
  uint64_t shown_scrolls_ = 0;
  // Where the terminal's cursor is (from 0); -1: not known.
  int cursor_row_ = -1;
  int cursor_col_ = -1;
  bool cursor_visible_ = true;
  // Each byte's cell as the terminal is sent it.
  std::array<std::string, 256> glyphs_;
  // The frame being built.
  std::string out_;
};

}  // namespace eepgm
