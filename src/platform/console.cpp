/*
 * Turns polled keys into pauses and edited lines, and converts numbers to and from message text.
 * lineInput prints the prompt, lets readLine collect keys until Enter, and has lineItem judge the
 * result, going round again when it is refused. readLine owns the text and the cursor index, while
 * LineEditor only knows where the input began on the screen and redraws from there. Keys for both
 * the pause and the line come through waitKey.
 */
#include "platform/console.h"

#include <cstdio>

#include "platform/keys.h"
#include "platform/pc_keyboard.h"

namespace eepgm {

std::string waitKey(Console con) {
  for (;;) {
    std::string k = pc::withoutModifiers(con.keyboard.poll());
    if (!k.empty()) return k;
    // The wait can also end for something other than a key, such as a serial byte, so the keyboard
    // is polled again rather than a key assumed.
    con.waiter.wait(kNever);
  }
}

void pressAnyKey(Console con, std::string& lastkey, std::string_view suffix) {
  Screen& s = con.screen;
  int row = s.row();
  // The prompt is 25 characters, so the default covers 25 + 29 = 54 cells. The same length is
  // blanked afterwards, which is why `shown` is kept.
  std::string shown = suffix.empty() ? std::string(29, ' ') : std::string(suffix);
  s.locate(25, 1);
  s.setCursorVisible(false);
  s.print("Press any key to continue");
  s.print(shown);
  lastkey = waitKey(con);
  s.locate(25, 1);
  s.print(std::string(shown.size() + 25, ' '));
  s.locate(row, 1);
}

void dropTypeAhead(Keyboard& keyboard) {
  while (!keyboard.poll().empty()) {
  }
}

bool lineItem(std::string_view line, std::string& item) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::size_t rest;
  if (i < line.size() && line[i] == '"') {
    std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) {
      item = std::string(line.substr(i + 1));
      return true;
    }
    item = std::string(line.substr(i + 1, close - i - 1));
    rest = close + 1;
  } else {
    std::size_t comma = line.find(',', i);
    std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    item = std::string(line.substr(i, end - i));
    item = std::string(trimRight(item));
    rest = end;
  }
  // For an unquoted item `rest` is at the comma itself, so "abc,  " is refused although only
  // blanks follow the comma. `item` is already set by then, so it means something only when the
  // result is true.
  for (std::size_t j = rest; j < line.size(); ++j)
    if (line[j] != ' ') return false;
  return true;
}

namespace {

// The line being typed, drawn from where the prompt left the cursor.
class LineEditor {
 public:
  explicit LineEditor(Screen& s) : s_(s), row_(s.row()), col_(s.col()) {}

  void draw(const std::string& text, std::size_t cursor, std::size_t erase) {
    // Make room below when the line would run past the region's bottom.
    std::size_t cells = static_cast<std::size_t>(col_ - 1) + text.size() + erase + 1;
    // The extra cell counted above is for the cursor after the text. From column 7, 73 characters
    // give 80 cells and one row; 74 give 81, and (81 + 79) / 80 makes two rows.
    int need = static_cast<int>((cells + Screen::kCols - 1) / Screen::kCols);
    int bottom = row_ <= s_.regionBottom() ? s_.regionBottom() : Screen::kRows;
    // A newline on the bottom row scrolls what is above it up by one, so the remembered start row
    // must move up too or the text would be drawn below its prompt.
    while (row_ + need - 1 > bottom && row_ > s_.regionTop()) {
      s_.locate(bottom, 1);
      s_.newline();
      --row_;
    }
    s_.locate(row_, col_);
    s_.print(text);
    s_.print(std::string(erase, ' '));
    place(cursor);
  }

  void place(std::size_t cursor) {
    std::size_t off = static_cast<std::size_t>(col_ - 1) + cursor;
    int r = row_ + static_cast<int>(off / Screen::kCols);
    int c = static_cast<int>(off % Screen::kCols) + 1;
    if (r > Screen::kRows) {
      r = Screen::kRows;
      c = Screen::kCols;
    }
    s_.locate(r, c);
  }

  // Leaves the cursor at column 1 of the line after the text.
  void finish(const std::string& text) {
    // From column 7, 74 characters give an offset of 80, which is already column 1 of the next
    // row. A newline from there would skip a row, so the cursor is put on the last character
    // first.
    std::size_t off = static_cast<std::size_t>(col_ - 1) + text.size();
    // A text that ends at column 80 ends its line there.
    place(!text.empty() && off % Screen::kCols == 0 ? text.size() - 1 : text.size());
    s_.newline();
  }

 private:
  Screen& s_;
  int row_;
  int col_;
};

std::string readLine(Console con) {
  Screen& s = con.screen;
  bool was_visible = s.cursorVisible();
  s.setCursorVisible(true);
  LineEditor ed(s);
  std::string text;
  std::size_t cur = 0;
  for (;;) {
    std::string k = waitKey(con);
    // Counts the cells by which this key shortens the text; draw overwrites them with blanks, or
    // old characters would stay behind the end. `cur` stays between 0 and the text's length.
    std::size_t erase = 0;
    if (key::is(k, key::kEnter)) break;
    if (key::is(k, key::kBackspace)) {
      if (cur > 0) {
        text.erase(--cur, 1);
        erase = 1;
      }
    } else if (key::is(k, key::kEsc)) {
      erase = text.size();
      text.clear();
      cur = 0;
    } else if (key::isExtended(k, key::kLeft)) {
      if (cur > 0) --cur;
    } else if (key::isExtended(k, key::kRight)) {
      if (cur < text.size()) ++cur;
    } else if (key::isExtended(k, key::kHome)) {
      cur = 0;
    } else if (key::isExtended(k, key::kEnd)) {
      cur = text.size();
    } else if (key::isExtended(k, key::kDelete)) {
      if (cur < text.size()) {
        text.erase(cur, 1);
        erase = 1;
      }
    } else if (k.size() == 1 && static_cast<unsigned char>(k[0]) >= 32 && k[0] != 127) {
      if (text.size() >= kMaxLineInput) {
        s.beep();
        continue;
      }
      text.insert(cur++, 1, k[0]);
    } else {
      // Any other extended key or control character is refused, as a
      // character past the end of a full line is.
      s.beep();
      continue;
    }
    ed.draw(text, cur, erase);
  }
  ed.finish(text);
  s.setCursorVisible(was_visible);
  return text;
}

}  // namespace

std::string lineInput(Console con, std::string_view prompt) {
  for (;;) {
    con.screen.print(prompt);
    con.screen.print("? ");
    std::string line = readLine(con);
    std::string item;
    if (lineItem(line, item)) return item;
    con.screen.printLine("Redo from start");
  }
}

int16_t hexValue(std::string& text) {
  text = upper(trim(text));
  uint16_t sum = 0;
  for (char ch : text) {
    // "1F" goes 1, then 1 * 16 + 15 = 31. A character below "0" gives a negative value, which the
    // unsigned sum wraps: "$" alone is 36 - 48 = -12 and comes back as -12.
    int v = static_cast<unsigned char>(ch) - 48;
    if (v > 9) v = static_cast<unsigned char>(ch) - 55;
    sum = static_cast<uint16_t>(sum * 16 + v);
  }
  return static_cast<int16_t>(sum);
}

std::string dosNumber(long value) {
  std::string s = value < 0 ? "-" : " ";
  s += std::to_string(value < 0 ? -value : value);
  return s + " ";
}

std::string hexText(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", value);
  return buf;
}

std::string hexDigits(unsigned value, int digits) {
  // The burn's progress writes two numbers a byte: no formatter for them.
  static constexpr char kDigit[] = "0123456789ABCDEF";
  char buf[16];
  int n = 0;
  // Digits are stored from the end of the buffer backwards, lowest first: 0x1F with 4 digits
  // stores F, 1, 0, 0 and reads "001F". Testing after the first digit lets 0 give "0" even for a
  // width of 0.
  do {
    buf[sizeof buf - 1 - n++] = kDigit[value & 0xF];
    value >>= 4;
  } while ((value != 0 || n < digits) && n < static_cast<int>(sizeof buf));
  return std::string(buf + sizeof buf - n, static_cast<std::size_t>(n));
}

}  // namespace eepgm
