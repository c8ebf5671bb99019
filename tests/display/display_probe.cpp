// The display on its own, on the terminal it runs in, for
// tests/e2e/display_frames.sh: it presents a screen model through a series
// of steps (every byte's cell, scrolls of the whole region and of part of
// it, scattered changes, the cursor hidden and shown, a suspend and a
// resume) and after each one leaves OUT/N.txt: the model's 25 rows as the
// terminal must show them, then "cursor COL ROW VISIBLE" (from 0).  Then
// it waits for a key before the next step, so that the test can read the
// terminal and resize it in between.
//
//   display_probe OUT

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <random>
#include <string>

#include "host/display_term.h"
#include "host/signals_posix.h"
#include "platform/cp437.h"
#include "platform/screen.h"

namespace {

using eepgm::Screen;

// What a cell must look like on the terminal: its glyph where the locale
// is UTF-8 and the glyph one column wide, else its ASCII stand-in.
std::string shownAs(uint8_t byte, bool utf8) {
  const char32_t c = eepgm::cp437::toUnicode(byte);
  if (!utf8 || ::wcwidth(static_cast<wchar_t>(c)) != 1)
    return std::string(1, eepgm::cp437::toAscii(byte));
  std::mbstate_t state{};
  char buf[MB_LEN_MAX];
  const std::size_t n = std::wcrtomb(buf, static_cast<wchar_t>(c), &state);
  return std::string(buf, n);
}

void expect(const std::string& out, int step, const Screen& s, bool utf8) {
  const std::string name = out + "/" + std::to_string(step) + ".txt";
  {
    std::ofstream f(name + ".new");
    for (int r = 1; r <= Screen::kRows; ++r) {
      std::string row;
      for (int c = 1; c <= Screen::kCols; ++c) row += shownAs(s.cell(r, c), utf8);
      // The terminal's copy leaves out trailing blanks.
      while (!row.empty() && row.back() == ' ') row.pop_back();
      f << row << '\n';
    }
    f << "cursor " << s.col() - 1 << ' ' << s.row() - 1 << ' ' << (s.cursorVisible() ? 1 : 0)
      << '\n';
  }
  std::rename((name + ".new").c_str(), name.c_str());
}

// Waits for a key; a new size of the terminal meanwhile is presented, as
// the program's waiter has it presented.
void waitKey(eepgm::Signals& signals, eepgm::TermDisplay& display, const Screen& s,
             bool presenting) {
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals.wakeFd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) signals.drain();
    if (presenting && display.stale()) display.present(s);
    char c;
    if (fds[0].revents != 0 && ::read(STDIN_FILENO, &c, 1) == 1) return;
  }
}

// Text of every byte but the three print() acts on (BEL, LF, CR).
std::string noise(std::mt19937& rng, int n) {
  std::string t;
  while (static_cast<int>(t.size()) < n) {
    const auto b = static_cast<char>(rng() & 0xFF);
    if (b != '\a' && b != '\n' && b != '\r') t += b;
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: display_probe OUT\n");
    return 2;
  }
  const std::string out = argv[1];
  eepgm::Signals signals;
  eepgm::TermDisplay display(signals);
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  Screen s;
  std::mt19937 rng(24);
  int step = 0;
  auto show = [&] {
    display.present(s);
    expect(out, ++step, s, utf8);
    waitKey(signals, display, s, true);
  };

  // 1: every byte's cell, 80 a row from row 2 on.
  s.locate(1, 1);
  s.print("Every byte:");
  for (int b = 0; b < 256; ++b) {
    s.locate(2 + b / 80, 1 + b % 80);
    const char c = static_cast<char>(b);
    if (c == '\a' || c == '\n' || c == '\r') continue;
    s.print(std::string(1, c));
  }
  // BEL, LF and CR are acted on, never cells: theirs stay blank.
  s.locate(10, 5);
  show();

  // 2: the whole region scrolls by one, the cursor hidden; every row of it
  // has a text of its own, so that a row moved by too few or too many shows.
  for (int r = 6; r <= 24; ++r) {
    s.locate(r, 1);
    s.print("row " + std::to_string(r) + " " + noise(rng, r));
  }
  s.locate(24, 1);
  s.printLine("the last row, then a scroll");
  s.setCursorVisible(false);
  show();

  // 3: part of the screen scrolls by three, a row outside it changes.
  s.setRegion(5, 20);
  s.locate(20, 1);
  for (int i = 0; i < 3; ++i) s.printLine("region line " + std::to_string(i) + noise(rng, 20));
  s.locate(1, 1);
  s.print("Row one changed");
  s.setCursorVisible(true);
  s.locate(20, 10);
  show();

  // 4: more scrolls than the region has rows.
  s.locate(20, 1);
  for (int i = 0; i < 30; ++i) s.printLine("many " + std::to_string(i) + noise(rng, 40));
  show();

  // 5: changes scattered over the screen, the bottom right cell included.
  for (int i = 0; i < 200; ++i) {
    s.locate(1 + static_cast<int>(rng() % 25), 1 + static_cast<int>(rng() % 79));
    s.print(noise(rng, 1 + static_cast<int>(rng() % 3)));
  }
  s.locate(25, 80);
  s.print("#");
  s.locate(13, 40);
  show();

  // 6-8: the test makes the terminal larger, smaller than the screen, and
  // 80x25 again before each of these.
  for (int i = 0; i < 3; ++i) {
    s.locate(21, 1);
    s.print("size " + std::to_string(i));
    show();
  }

  // 9: handed to the shell, with a line of the program's own on it.
  display.suspend();
  display.writeWhileSuspended("Handed over to the shell\r\n", true);
  expect(out, ++step, s, utf8);
  // The keys come one at a time, as they do to a program that holds what
  // an external program left on the terminal.
  display.keysWhileSuspended(true);
  waitKey(signals, display, s, false);
  display.keysWhileSuspended(false);

  // 10: taken back and drawn afresh, with a change.
  s.locate(22, 1);
  s.print("Taken back");
  display.resume(s);
  expect(out, ++step, s, utf8);
  waitKey(signals, display, s, true);
  display.close();
  return 0;
}
