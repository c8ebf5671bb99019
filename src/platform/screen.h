#pragma once
// The DOS text screen: an 80x25 grid of code-page-437 bytes, a cursor and a
// scrolling region, with the write rules of the DOS console.  This model is
// the one source of truth for what the user sees; the terminal only mirrors
// it (display.h), and tests read its rows as strings.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace eepgm {

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  Screen();

  /// Blanks every cell and puts the cursor at row 1, column 1.  The region
  /// and the cursor's visibility stay.
  void clear();

  /// Moves the cursor (rows and columns count from 1).  Throws DosError 5
  /// for a place off the screen.
  void locate(int row, int col);
  int row() const { return row_; }
  int col() const { return col_; }

  void setCursorVisible(bool visible) { cursor_visible_ = visible; }
  bool cursorVisible() const { return cursor_visible_; }

  /// Sets the scrolling region to rows top..bottom.  Throws DosError 5 for
  /// a region that does not fit the screen.
  void setRegion(int top, int bottom);
  int regionTop() const { return top_; }
  int regionBottom() const { return bottom_; }

  /// Writes text at the cursor as the console's PRINT does: every byte is a
  /// cell, but BEL sounds the bell and CR or LF ends the line.  A text wraps
  /// at column 80; a line end on the region's bottom row scrolls the region,
  /// and a line end on a row below the region scrolls the region and leaves
  /// the cursor on the region's bottom row.
  void print(std::string_view text);
  /// Ends the screen line: the cursor goes to column 1 of the next row.
  void newline();
  void printLine(std::string_view text) {
    print(text);
    newline();
  }

  /// The screen as an output device, as the terminal uses it: BEL, BS, TAB,
  /// LF and CR, VT (region top), FF (clear the region) and the cursor moves
  /// 28 to 31 are acted on; every other byte is written as a cell.
  void deviceWrite(std::string_view bytes);

  /// Sounds the bell: the terminal's mirror rings it on its next update.
  void beep() { ++beeps_; }
  unsigned beeps() const { return beeps_; }

  /// The byte in a cell (rows and columns from 1).
  uint8_t cell(int row, int col) const { return cells_[row - 1][col - 1]; }
  /// A row's cells (rows from 1).
  const std::array<uint8_t, kCols>& rowCells(int row) const { return cells_[row - 1]; }
  /// A row as 80 bytes, blanks included.
  std::string rowText(int row) const;
  /// A row without its trailing blanks.
  std::string rowTrimmed(int row) const;
  /// Bumped on every change, so a mirror can skip a frame that did not
  /// change.
  uint64_t generation() const { return generation_; }

  /// The region's scrolls so far.  The latest ones, from the count
  /// scrollRunStart() on, all moved rows scrolledTop()..scrolledBottom(): a
  /// mirror that last saw the count at k >= scrollRunStart() can move its
  /// rows as they moved, and then draw only what else changed.
  uint64_t scrolls() const { return scrolls_; }
  uint64_t scrollRunStart() const { return scroll_run_start_; }
  int scrolledTop() const { return scrolled_top_; }
  int scrolledBottom() const { return scrolled_bottom_; }

 private:
  void putCell(uint8_t byte);
  void lineFeed();
  void scrollRegion();
  void wrapIfPending();

  std::array<std::array<uint8_t, kCols>, kRows> cells_;
  int row_ = 1;
  int col_ = 1;
  // After a write into column 80 the cursor stays there until the next byte
  // is written, so that a full line followed by a line end takes one line.
  bool wrap_pending_ = false;
  bool cursor_visible_ = true;
  int top_ = 1;
  int bottom_ = 24;
  unsigned beeps_ = 0;
  uint64_t generation_ = 0;
  uint64_t scrolls_ = 0;
  uint64_t scroll_run_start_ = 0;
  int scrolled_top_ = 0;
  int scrolled_bottom_ = 0;
};

}  // namespace eepgm
