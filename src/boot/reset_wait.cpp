#include "boot/reset_wait.h"

#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/keys.h"

namespace eepgm {

namespace {

// The texts and places of one caller's wait.
struct VariantTexts {
  const char* row8;        // row 8, column 5
  const char* row10;       // row 10, column 5
  const char* row12;       // row 12, column 5; nullptr: nothing
  const char* timeout;     // row 25, column 1, before the elapsed-time field
  int field_col;           // where the 3-character elapsed-time field starts
  const char* need_more;   // row 20, column 5, at the time-out prompt
  const char* check;       // row 21, column 5, at the time-out prompt
  int giveup_blanks;       // blanks over row 25 when the user gives up there
  bool giveup_to_row24;    // ... and then the cursor goes to row 24, column 1
  int blanks_before_read;  // blanks over row 25 once the first byte came
  bool clear_after_read;   // the screen is cleared once the chip answered
  const char* after_read;  // then written at row 14, column 10; nullptr: nothing
};

constexpr VariantTexts kEepromTexts{
    "Place the User/Bootstrap switch in the Bootstrap position",
    "Turn the Erase switch ON",
    "Press the Reset switch, or <ESC> to quit",
    "Timeout: 15 seconds. Elapsed time: ",
    37,
    "Need more time, or MC68HC805B6 not responding",
    "Check wiring and switch setting",
    25,
    true,
    0,
    true,
    nullptr,
};

constexpr VariantTexts kRamTexts{
    "Place the User/Bootstrap switch to the Bootstrap position",
    "Reset programming board, or ESC to quit",
    nullptr,
    "Time out: 15 seconds. Elapsed time:",
    36,
    "Need more time, or MC68HC805B6 not responding.",
    "Check wiring and switch setting.",
    45,
    false,
    45,
    true,
    "Programming in process",
};

constexpr VariantTexts kDumpTexts{
    "Place User/Bootstrap switch in the Bootstrap position",
    "Reset programming board, or ESC to quit",
    nullptr,
    "Timeout: 15 seconds. Elapsed time: ",
    36,
    "Need more time, or MC68HC805B6 not responding",
    "Check wiring and switch setting",
    25,
    true,
    0,
    false,
    nullptr,
};

const VariantTexts& textsFor(ResetVariant v) {
  switch (v) {
    case ResetVariant::kProgramEEPROM:
      return kEepromTexts;
    case ResetVariant::kProgramRAM:
      return kRamTexts;
    case ResetVariant::kMemoryDump:
      break;
  }
  return kDumpTexts;
}

// What the wait says of the board's switch where the board tells it, and of
// a chip that runs its own program, on rows of its own (kOwnProgramRow and
// the row under it, column 5), the same in every variant.  Each text is
// written as long as the longest, so that one covers the other.
constexpr int kOwnProgramRow = 16;
constexpr std::string_view kSwitchAtBootstrap = "The User/Bootstrap switch is at Bootstrap";
constexpr std::string_view kSwitchAtUser = "The User/Bootstrap switch is at User";
constexpr std::string_view kRunsItsOwn = "MC68HC805B6 is running its own program";
constexpr const char* kSetBootstrap = "Set the switch to Bootstrap and press Reset";

void writeOwnProgramRow(Screen& s, std::string_view text) {
  std::string line(text);
  line.resize(kSwitchAtBootstrap.size(), ' ');
  s.locate(kOwnProgramRow, 5);
  s.printLine(line);
}

void writeOwnProgram(Screen& s, bootstrap::OwnProgram why) {
  writeOwnProgramRow(s, why == bootstrap::OwnProgram::kSwitchAtUser ? kSwitchAtUser : kRunsItsOwn);
  s.locate(kOwnProgramRow + 1, 5);
  s.printLine(kSetBootstrap);
}

void writeInstructions(Screen& s, const VariantTexts& t) {
  s.clear();
  s.locate(8, 5);
  s.printLine(t.row8);
  s.locate(10, 5);
  s.printLine(t.row10);
  if (t.row12) {
    s.locate(12, 5);
    s.printLine(t.row12);
  }
}

// What the board's controls have to say of themselves (a port whose modem
// lines cannot press Reset), once, on a row of its own under the switch's.
constexpr int kNoticeRow = 19;
constexpr std::size_t kNoticeWidth = 75;

void writeNotice(Screen& s, bootstrap::Line& line) {
  if (line.controls == nullptr) return;
  std::string text = line.controls->notice();
  if (text.empty()) return;
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (text.size() > kNoticeWidth) text.resize(kNoticeWidth);
  s.locate(kNoticeRow, 5);
  s.printLine(text);
}

// Under the time-out's report: whether anything came at all, and if so how
// much and its first bytes (a wrong line speed, a chip's own program).
constexpr int kHeardRow = 22;

void writeHeard(Screen& s, const bootstrap::Heard& heard) {
  s.locate(kHeardRow, 5);
  if (heard.count == 0) {
    s.printLine("Nothing came from the chip");
    return;
  }
  s.printLine(std::to_string(heard.count) + " bytes came, not the bootstrap's answer: " +
              heard.hex() + (heard.count > heard.kKept ? " ..." : ""));
}

// The elapsed seconds as the field shows them: rounded to the nearest whole
// second, right-aligned in 3 characters.
std::string elapsedField(double elapsed) {
  std::string n = std::to_string(std::lround(elapsed));
  return n.size() < 3 ? std::string(3 - n.size(), ' ') + n : n;
}

// When the shown number next changes (it rounds, so at each half second).
double nextFieldChange(double start, double elapsed) {
  return start + std::floor(elapsed + 0.5) + 0.5;
}

// One pass of the screen: the elapsed time on row 25 and one keyboard poll.
// ESC stops the wait; another key means a look at the line at once, since
// the next pass polls again.
bootstrap::WatchAnswer showPass(Console con, bootstrap::Line& line, std::string& lastkey,
                                const VariantTexts& t, double start) {
  Screen& s = con.screen;
  writeNotice(s, line);
  double elapsed = line.now() - start;
  s.locate(25, 1);
  s.print(t.timeout);
  s.locate(25, t.field_col);
  s.print(elapsedField(elapsed));
  lastkey = con.keyboard.poll();
  if (key::is(lastkey, key::kEsc)) return {bootstrap::WatchAnswer::kStop};
  // Nothing yet: sleep until a key, a byte, the field's next change or the
  // limit.
  if (lastkey.empty()) return {bootstrap::WatchAnswer::kWait, nextFieldChange(start, elapsed)};
  return {bootstrap::WatchAnswer::kLookAgain};
}

}  // namespace

bool resetWait(Console con, bootstrap::Line& line, Files& files, State& st, ResetVariant variant) {
  const VariantTexts& t = textsFor(variant);
  Screen& s = con.screen;
  auto watcher = [&](double start) { return showPass(con, line, st.lastkey, t, start); };
  // A chip left at User is told of, and the wait goes on for the user to
  // set the switch and press Reset (or ESC).
  auto own_program = [&](bootstrap::OwnProgram why) {
    writeOwnProgram(s, why);
    return true;
  };
  for (bool restart = false;; restart = true) {
    writeInstructions(s, t);
    // Where the board tells its switch, the wait names where it is: at
    // Bootstrap here (a board that does not answer then has the wiring to
    // check); at User the wait's own handler says so, with what to do.
    if (line.controls != nullptr &&
        line.controls->bootstrapSwitch() == BoardControls::Switch::kBootstrap)
      writeOwnProgramRow(s, kSwitchAtBootstrap);
    // The wait presses the board's Reset for the user where the program can
    // reach it (the built-in board, eepgm-board), each time it starts; a
    // real board waits for its button.
    bootstrap::Heard heard;
    switch (bootstrap::awaitFirstByte(line, bootstrap::kResetTimeLimit, watcher, own_program,
                                      restart, &heard)) {
      case bootstrap::FirstByte::kArrived:
        if (t.blanks_before_read > 0) {
          s.locate(25, 1);
          s.print(std::string(t.blanks_before_read, ' '));
        }
        if (t.clear_after_read) s.clear();
        if (t.after_read) {
          s.locate(14, 10);
          s.printLine(t.after_read);
        }
        return true;
      case bootstrap::FirstByte::kStopped:
        st.giveUp();
        s.clear();
        closeAll(line.serial, files);
        return false;
      case bootstrap::FirstByte::kSilent:
      case bootstrap::FirstByte::kOwnProgram:  // not here: the handler waits on
        break;
    }
    s.locate(20, 5);
    s.printLine(t.need_more);
    s.locate(21, 5);
    s.printLine(t.check);
    writeHeard(s, heard);
    pressAnyKey(con, st.lastkey, " or ESC to quit");
    if (key::is(st.lastkey, key::kEsc)) {
      closeAll(line.serial, files);
      st.giveUp();
      s.locate(25, 1);
      s.print(std::string(t.giveup_blanks, ' '));
      if (t.giveup_to_row24) s.locate(24, 1);
      return false;
    }
    // Any other key: a new wait from the instructions on.  A byte that came
    // while the prompt waited is still in the buffer and answers at once.
  }
}

}  // namespace eepgm
