#include "host/display_term.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "chip/utf8.h"
#include "host/signals_posix.h"
#include "platform/cp437.h"
#include "platform/screen.h"

namespace eepgm {

namespace {

// Unchanged cells between two changes of a row up to this many are written
// again rather than skipped with a cursor movement, which costs as much.
constexpr int kRewriteGap = 4;

}  // namespace

TermDisplay::TermDisplay(Signals& signals) : signals_(signals), caps_(STDOUT_FILENO) {
  std::setlocale(LC_ALL, "");
  // Numbers are written and read the same way in every locale.
  std::setlocale(LC_NUMERIC, "C");
  // Cells are drawn as their Unicode glyphs in a UTF-8 locale, as ASCII
  // in any other.
  const bool in_utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    const char32_t c = cp437::toUnicode(byte);
    // A glyph the C library does not know as one column wide would upset
    // every column after it.
    if (in_utf8 && ::wcwidth(static_cast<wchar_t>(c)) == 1)
      glyphs_[b] = chip::encodeUtf8(c);
    else
      glyphs_[b] = std::string(1, cp437::toAscii(byte));
  }

  have_modes_ = ::tcgetattr(STDOUT_FILENO, &shell_modes_) == 0;
  program_modes_ = shell_modes_;
  // Every byte comes to the program as it is typed, unechoed: Ctrl-C,
  // Ctrl-S and Ctrl-Q included, which the terminal emulation sends on to
  // the chip, and Return as CR.
  program_modes_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
  program_modes_.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR);
  program_modes_.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  program_modes_.c_cc[VMIN] = 1;
  program_modes_.c_cc[VTIME] = 0;
  open_ = true;
  enter();
  takeSize();
}

TermDisplay::~TermDisplay() { close(); }

void TermDisplay::flush() {
  std::size_t done = 0;
  while (done < out_.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A terminal that takes no more for a long while is given up on.
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
    } else {
      // The terminal is gone; the keyboard tells the program.
      break;
    }
  }
  out_.clear();
}

void TermDisplay::enter() {
  if (have_modes_) ::tcsetattr(STDOUT_FILENO, TCSADRAIN, &program_modes_);
  out_ += caps_.enter;
  flush();
  valid_ = false;
  cursor_row_ = cursor_col_ = -1;
}

void TermDisplay::leave() {
  // The shell's prompt comes on the last row, with the cursor shown.
  out_ += caps_.moveTo(rows_ - 1, 0);
  if (!cursor_visible_) out_ += caps_.show_cursor;
  cursor_visible_ = true;
  out_ += caps_.leave;
  flush();
  if (have_modes_) ::tcsetattr(STDOUT_FILENO, TCSADRAIN, &shell_modes_);
}

void TermDisplay::close() {
  if (!open_) return;
  // Without an alternate screen the last frame stays on the terminal: bring
  // it up to date, so that the clear of the way out is shown.
  if (!suspended_ && caps_.enter.empty() && last_ != nullptr) present(*last_);
  if (!suspended_) leave();
  open_ = false;
}

void TermDisplay::takeSize() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
  } else {
    rows_ = caps_.size_rows;
    cols_ = caps_.size_cols;
  }
  notice_ = false;
  valid_ = false;
}

void TermDisplay::moveTo(int row, int col) {
  if (row == cursor_row_ && col == cursor_col_) return;
  out_ += caps_.moveTo(row, col);
  cursor_row_ = row;
  cursor_col_ = col;
}

void TermDisplay::cursorTo(int row, int col, const std::array<uint8_t, Screen::kCols>& cells) {
  // A few cells to the right on the same row are crossed by writing them
  // again (the terminal shows them already: they are drawn up to here),
  // which is shorter than a cursor movement.
  if (row == cursor_row_ && cursor_col_ >= 0 && cursor_col_ < col &&
      col - cursor_col_ <= kRewriteGap) {
    for (int k = cursor_col_; k < col; ++k) out_ += glyphs_[cells[k]];
    cursor_col_ = col;
    return;
  }
  moveTo(row, col);
}

void TermDisplay::setCursorVisible(bool visible) {
  if (visible == cursor_visible_) return;
  out_ += visible ? caps_.show_cursor : caps_.hide_cursor;
  cursor_visible_ = visible;
}

void TermDisplay::drawNotice() {
  const std::string lines[] = {
      "eepgm needs a terminal of at least 80 columns and 25 rows.",
      "This one has " + std::to_string(cols_) + " columns and " + std::to_string(rows_) + " rows.",
      "Please make the window larger.",
  };
  out_ += caps_.clear.empty() ? caps_.moveTo(0, 0) + caps_.clear_below : caps_.clear;
  int row = 0;
  for (const auto& text : lines) {
    if (row >= rows_) break;
    out_ += caps_.moveTo(row++, 0);
    // The last column is left alone: a terminal that wraps there at once
    // would scroll.
    out_ += text.substr(0, static_cast<std::size_t>(std::max(0, cols_ - 1)));
  }
  cursor_row_ = cursor_col_ = -1;
  setCursorVisible(false);
  notice_ = true;
  valid_ = false;
}

void TermDisplay::followScrolls(const Screen& s) {
  const uint64_t n = s.scrolls() - shown_scrolls_;
  shown_scrolls_ = s.scrolls();
  // Only scrolls that all moved the same rows can be replayed.
  if (n == 0 || s.scrollRunStart() > s.scrolls() - n || !caps_.canScroll()) return;
  const int top = s.scrolledTop() - 1;
  const int bottom = s.scrolledBottom() - 1;
  const int height = bottom - top + 1;
  if (n >= static_cast<uint64_t>(height)) return;
  // The rows the model scrolled move on the terminal too, so that a screen
  // that scrolls by a row between frames draws one new row, not all of
  // them; drawRows draws whatever else changed.
  const int by = static_cast<int>(n);
  for (int r = top; r <= bottom - by; ++r) shown_[r] = shown_[r + by];
  for (int r = bottom - by + 1; r <= bottom; ++r) shown_[r].fill(' ');
  out_ += caps_.region(top, bottom);
  out_ += caps_.moveTo(bottom, 0);
  out_ += caps_.scrollUp(by);
  out_ += caps_.region(0, rows_ - 1);
  // Setting the region moves the cursor on some terminals.
  cursor_row_ = cursor_col_ = -1;
}

void TermDisplay::drawRows(const Screen& s) {
  // A terminal that could not be cleared has every cell drawn.
  const bool all = !valid_ && caps_.clear.empty() && caps_.clear_below.empty();
  for (int r = 0; r < Screen::kRows; ++r) {
    const auto& row = s.rowCells(r + 1);
    auto& shown = shown_[r];
    if (!all && shown == row) continue;
    for (int c = 0; c < Screen::kCols; ++c) {
      if (!all && shown[c] == row[c]) continue;
      cursorTo(r, c, row);
      shown[c] = row[c];
      if (r == rows_ - 1 && c == cols_ - 1 && caps_.wraps_at_once) {
        // The bottom right cell of a terminal that wraps at once would
        // scroll it; without a way to stop the wrap it is left blank.
        if (!caps_.margins_off.empty() && !caps_.margins_on.empty())
          out_ += caps_.margins_off + glyphs_[row[c]] + caps_.margins_on;
        cursor_row_ = cursor_col_ = -1;
        continue;
      }
      out_ += glyphs_[row[c]];
      // After the last column the cursor waits for the next character to
      // wrap, or has wrapped: either way it is moved before it is used.
      if (++cursor_col_ >= cols_) cursor_row_ = cursor_col_ = -1;
    }
  }
}

void TermDisplay::present(const Screen& s) {
  if (!open_ || suspended_) return;
  last_ = &s;
  if (signals_.takeResize()) takeSize();

  if (rows_ < Screen::kRows || cols_ < Screen::kCols) {
    if (!notice_) drawNotice();
    flush();
    return;
  }
  if (!valid_) {
    // Drawn afresh on a blank terminal: only the cells that are not blank
    // are written.
    out_ += caps_.clear.empty() ? caps_.moveTo(0, 0) + caps_.clear_below : caps_.clear;
    cursor_row_ = cursor_col_ = caps_.clear.empty() ? -1 : 0;
    for (auto& row : shown_) row.fill(' ');
    shown_scrolls_ = s.scrolls();
  } else {
    followScrolls(s);
  }
  drawRows(s);
  valid_ = true;
  cursorTo(s.row() - 1, s.col() - 1, s.rowCells(s.row()));
  setCursorVisible(s.cursorVisible());
  flush();
}

void TermDisplay::bell() {
  if (!open_ || suspended_) return;
  out_ += caps_.ring;
  flush();
}

bool TermDisplay::stale() const {
  // A terminal handed to another program is drawn afresh when taken back.
  return open_ && !suspended_ && signals_.resizePending();
}

void TermDisplay::suspend() {
  if (!open_ || suspended_) return;
  leave();
  suspended_ = true;
}

void TermDisplay::writeWhileSuspended(std::string_view text, bool clear) {
  if (!open_ || !suspended_) return;
  std::fflush(stdout);
  if (clear) out_ += caps_.clear;
  out_ += text;
  flush();
}

void TermDisplay::keysWhileSuspended(bool on) {
  if (!open_ || !suspended_ || !have_modes_) return;
  if (on) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    ::tcsetattr(STDOUT_FILENO, TCSADRAIN, &program_modes_);
  } else {
    ::tcsetattr(STDOUT_FILENO, TCSADRAIN, &shell_modes_);
  }
}

void TermDisplay::resume(const Screen& s) {
  if (!open_ || !suspended_) return;
  suspended_ = false;
  // The program that ran may have left anything on the terminal, and its
  // size may have changed meanwhile.
  enter();
  takeSize();
  present(s);
}

}  // namespace eepgm
