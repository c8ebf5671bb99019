/*
 * Keeps the text screen as a grid of bytes and applies console output to it. print and deviceWrite
 * send each byte to a control action or to putCell; line ends and pending wraps meet in lineFeed,
 * the one caller of scrollRegion. Changes to cells, cursor position or region raise generation_,
 * while a bell raises only its own count.
 */
#include "platform/screen.h"

#include "chip/text.h"
#include "platform/errors.h"

namespace eepgm {

Screen::Screen() {
  for (auto& r : cells_) r.fill(' ');
}

void Screen::clear() {
  for (auto& r : cells_) r.fill(' ');
  row_ = 1;
  col_ = 1;
  wrap_pending_ = false;
  ++generation_;
}

void Screen::locate(int row, int col) {
  if (row < 1 || row > kRows || col < 1 || col > kCols)
    throw DosError(dos::kIllegalFunctionCall, "cursor moved to row " + std::to_string(row) +
                                                  ", column " + std::to_string(col));
  row_ = row;
  col_ = col;
  wrap_pending_ = false;
  ++generation_;
}

void Screen::setRegion(int top, int bottom) {
  if (top < 1 || bottom > kRows || top > bottom)
    throw DosError(dos::kIllegalFunctionCall,
                   "scrolling region " + std::to_string(top) + " to " + std::to_string(bottom));
  // The cursor is not moved and may now lie outside the region; lineFeed brings it back from
  // below.
  top_ = top;
  bottom_ = bottom;
  ++generation_;
}

void Screen::scrollRegion() {
  // A scroll of other rows than the last starts a new run at the count before it: with 5 scrolls
  // done, the run starts at 5 and the count becomes 6, so a mirror that last saw 4 cannot replay
  // it.
  if (top_ != scrolled_top_ || bottom_ != scrolled_bottom_) {
    scrolled_top_ = top_;
    scrolled_bottom_ = bottom_;
    scroll_run_start_ = scrolls_;
  }
  ++scrolls_;
  // Going down from the top copies each row before it is overwritten.
  for (int r = top_; r < bottom_; ++r) cells_[r - 1] = cells_[r];
  cells_[bottom_ - 1].fill(' ');
  ++generation_;
}

void Screen::lineFeed() {
  wrap_pending_ = false;
  col_ = 1;
  if (row_ == bottom_) {
    scrollRegion();
  } else if (row_ > bottom_) {
    // Below the region (the status line): the region scrolls and the cursor
    // comes back into it.
    scrollRegion();
    row_ = bottom_;
  } else {
    ++row_;
  }
  ++generation_;
}

void Screen::newline() { lineFeed(); }

void Screen::wrapIfPending() {
  if (wrap_pending_) lineFeed();
}

void Screen::putCell(uint8_t byte) {
  wrapIfPending();
  cells_[row_ - 1][col_ - 1] = byte;
  if (col_ == kCols)
    wrap_pending_ = true;
  else
    ++col_;
  ++generation_;
}

void Screen::print(std::string_view text) {
  for (char ch : text) {
    auto byte = static_cast<uint8_t>(ch);
    switch (byte) {
      case 7:
        beep();
        break;
      case 10:
      case 13:
        lineFeed();
        break;
      default:
        putCell(byte);
    }
  }
}

void Screen::deviceWrite(std::string_view bytes) {
  for (char ch : bytes) {
    auto byte = static_cast<uint8_t>(ch);
    switch (byte) {
      case 7:
        beep();
        break;
      case 8:
        // With a wrap pending the cursor still stands on the cell just written, so that cell is
        // blanked without a step left.
        if (wrap_pending_) {
          wrap_pending_ = false;
          cells_[row_ - 1][col_ - 1] = ' ';
        } else if (col_ > 1) {
          --col_;
          cells_[row_ - 1][col_ - 1] = ' ';
        }
        ++generation_;
        break;
      case 9:
        // Writes at least one blank: column 1 goes to 9, and 9 to 17. From column 73 the blanks
        // end at 80, where the pending wrap stops the loop before it runs into the next row.
        do {
          putCell(' ');
        } while (!wrap_pending_ && (col_ - 1) % 8 != 0);
        break;
      case 10:
      case 13:
        lineFeed();
        break;
      case 11:
        row_ = top_;
        col_ = 1;
        wrap_pending_ = false;
        ++generation_;
        break;
      case 12:
        for (int r = top_; r <= bottom_; ++r) cells_[r - 1].fill(' ');
        row_ = top_;
        col_ = 1;
        wrap_pending_ = false;
        ++generation_;
        break;
      case 28:
        if (col_ < kCols) ++col_;
        wrap_pending_ = false;
        ++generation_;
        break;
      case 29:
        if (col_ > 1) --col_;
        wrap_pending_ = false;
        ++generation_;
        break;
      case 30:
        if (row_ > top_) --row_;
        wrap_pending_ = false;
        ++generation_;
        break;
      case 31:
        // A cursor already below the region stays where it is.
        if (row_ < bottom_) ++row_;
        wrap_pending_ = false;
        ++generation_;
        break;
      default:
        putCell(byte);
    }
  }
}

std::string Screen::rowText(int row) const {
  const auto& r = cells_[row - 1];
  return std::string(reinterpret_cast<const char*>(r.data()), r.size());
}

std::string Screen::rowTrimmed(int row) const { return std::string(trimRight(rowText(row))); }

}  // namespace eepgm
