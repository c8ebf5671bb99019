#include "host/display_curses.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "host/signals_posix.h"
#include "platform/cp437.h"

namespace eepgm {

namespace {

/// True when the terminal's description has the string capability `name`.
bool hasCapability(const char* name) {
  const char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<char*>(-1) && *value != '\0';
}

/// A terminal capability without its padding ("$<50>"): delays that only a
/// slow hardware terminal needed.
std::string withoutPadding(std::string_view cap) {
  std::string out;
  for (std::size_t i = 0; i < cap.size(); ++i) {
    if (cap[i] == '$' && i + 1 < cap.size() && cap[i + 1] == '<') {
      const std::size_t end = cap.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += cap[i];
  }
  return out;
}

}  // namespace

struct CellGlyphs {
  std::array<cchar_t, 256> cell;
};

CursesDisplay::CursesDisplay(Signals& signals)
    : signals_(signals), glyphs_(std::make_unique<CellGlyphs>()) {
  std::setlocale(LC_ALL, "");
  // Numbers are written and read the same way in every locale.
  std::setlocale(LC_NUMERIC, "C");
  // Cells are drawn as their Unicode glyphs in a UTF-8 locale, as ASCII
  // in any other.
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    const auto wc = static_cast<wchar_t>(cp437::toUnicode(byte));
    // A glyph the C library does not know as one column wide would upset
    // every column after it.
    wchar_t glyph[2] = {
        utf8 && ::wcwidth(wc) == 1 ? wc : static_cast<wchar_t>(cp437::toAscii(byte)), L'\0'};
    setcchar(&glyphs_->cell[b], glyph, A_NORMAL, 0, nullptr);
  }

  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') throw TerminalUnusable("TERM is not set");
  // The size comes from the terminal itself, not from $LINES and $COLUMNS
  // that a shell may have left behind.
  use_tioctl(TRUE);
  term_ = newterm(nullptr, stdout, stdin);
  if (term_ == nullptr)
    throw TerminalUnusable(std::string("the terminal type \"") + term + "\" is not known");
  set_term(term_);
  // The screen is drawn by moving the cursor to its cells; a terminal that
  // cannot do that (dumb, a printing terminal) would show a stream of text.
  if (!hasCapability("cup")) {
    delscreen(term_);
    term_ = nullptr;
    throw TerminalUnusable(std::string("the terminal type \"") + term +
                           "\" cannot move the cursor");
  }
  alternate_screen_ = hasCapability("smcup");
  // Every byte comes to the program: Ctrl-C, Ctrl-S and Ctrl-Q included,
  // which the terminal emulation sends on to the chip.
  raw();
  noecho();
  nonl();
  // Input is read by the keyboard, not by curses; a refresh must not stop
  // half-way because a key is waiting.
  typeahead(-1);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  rows_ = LINES;
  cols_ = COLS;
  // Until its screen has been left once, curses takes a cursor movement as
  // a caller's outside a refresh and sends its output at each one: a frame
  // of a scrolling terminal would go out in some twenty writes.  Left and
  // taken back before anything is drawn, it sends a frame in one write or
  // a few.
  endwin();
  refresh();
}

CursesDisplay::~CursesDisplay() { close(); }

void CursesDisplay::close() {
  if (term_ == nullptr) return;
  // Without an alternate screen the last frame stays on the terminal: bring
  // it up to date, so that the clear of the way out is shown.
  if (!suspended_ && !alternate_screen_ && last_ != nullptr) present(*last_);
  if (!suspended_) endwin();
  delscreen(term_);
  term_ = nullptr;
}

void CursesDisplay::takeSize() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  rows_ = LINES;
  cols_ = COLS;
  notice_ = false;
  valid_ = false;
  clear();
}

void CursesDisplay::drawNotice() {
  const std::string lines[] = {
      "eepgm needs a terminal of at least 80 columns and 25 rows.",
      "This one has " + std::to_string(cols_) + " columns and " + std::to_string(rows_) + " rows.",
      "Please make the window larger.",
  };
  erase();
  int row = 0;
  for (const auto& text : lines) {
    if (row >= rows_) break;
    mvaddnstr(row++, 0, text.c_str(), cols_);
  }
  curs_set(0);
  refresh();
  notice_ = true;
  valid_ = false;
}

void CursesDisplay::followScrolls(const Screen& s) {
  const uint64_t n = s.scrolls() - shown_scrolls_;
  shown_scrolls_ = s.scrolls();
  // Only scrolls that all moved the same rows can be replayed.
  if (!valid_ || n == 0 || s.scrollRunStart() > s.scrolls() - n) return;
  const int top = s.scrolledTop() - 1;
  const int height = s.scrolledBottom() - top;
  if (n >= static_cast<uint64_t>(height)) return;
  // The rows the model scrolled move on the terminal too, so that a screen
  // that scrolls by a row between frames draws one new row, not all of
  // them; the diff in drawRows draws whatever else changed.
  const int by = static_cast<int>(n);
  for (int r = top; r < top + height - by; ++r) shown_[r] = shown_[r + by];
  for (int r = top + height - by; r < top + height; ++r) shown_[r].fill(' ');
  wsetscrreg(stdscr, top, top + height - 1);
  scrollok(stdscr, TRUE);
  wscrl(stdscr, by);
  scrollok(stdscr, FALSE);
}

void CursesDisplay::drawRows(const Screen& s) {
  followScrolls(s);
  std::array<cchar_t, Screen::kCols> run;
  for (int r = 0; r < Screen::kRows; ++r) {
    const auto& row = s.rowCells(r + 1);
    auto& shown = shown_[r];
    // Each row's cells from its first change to its last go to curses in
    // one call, which leaves the cursor where it is (the bottom right cell
    // included); unchanged cells among them change nothing on the terminal.
    int first = 0;
    int last = Screen::kCols - 1;
    if (valid_) {
      while (first < Screen::kCols && shown[first] == row[first]) ++first;
      if (first == Screen::kCols) continue;
      while (shown[last] == row[last]) --last;
    }
    for (int c = first; c <= last; ++c) {
      run[c - first] = glyphs_->cell[row[c]];
      shown[c] = row[c];
    }
    mvadd_wchnstr(r, first, run.data(), last - first + 1);
  }
}

void CursesDisplay::present(const Screen& s) {
  if (term_ == nullptr || suspended_) return;
  last_ = &s;
  if (signals_.takeResize()) takeSize();

  if (rows_ < Screen::kRows || cols_ < Screen::kCols) {
    if (!notice_) drawNotice();
    return;
  }
  // curses writes a change of the cursor's visibility at once, on its own:
  // only a change is asked for.
  const bool visibility_changed = !valid_ || s.cursorVisible() != cursor_visible_;
  drawRows(s);
  valid_ = true;
  cursor_visible_ = s.cursorVisible();
  move(s.row() - 1, s.col() - 1);
  if (visibility_changed) curs_set(cursor_visible_ ? 1 : 0);
  refresh();
}

void CursesDisplay::bell() {
  if (term_ == nullptr || suspended_) return;
  beep();
}

bool CursesDisplay::stale() const {
  // A terminal handed to another program is drawn afresh when taken back.
  return term_ != nullptr && !suspended_ && signals_.resizePending();
}

void CursesDisplay::suspend() {
  if (term_ == nullptr || suspended_) return;
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void CursesDisplay::writeWhileSuspended(std::string_view text, bool clear) {
  if (term_ == nullptr || !suspended_) return;
  std::fflush(stdout);
  std::string out = clear && hasCapability("clear") ? withoutPadding(tigetstr("clear")) : "";
  out += text;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void CursesDisplay::keysWhileSuspended(bool on) {
  if (term_ == nullptr || !suspended_) return;
  if (on) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    reset_prog_mode();
  } else {
    reset_shell_mode();
  }
}

void CursesDisplay::resume(const Screen& s) {
  if (term_ == nullptr || !suspended_) return;
  suspended_ = false;
  reset_prog_mode();
  // The program that ran may have left anything on the terminal, and its
  // size may have changed meanwhile.
  takeSize();
  clearok(curscr, TRUE);
  present(s);
}

}  // namespace eepgm
