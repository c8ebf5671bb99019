// The terminal on the test machine: its parameter screens, the port it
// opens, keys out, received bytes on the screen, flow control and the way
// out.
//
// COM1 is a scripted line here rather than the board: a test makes bytes
// arrive when it likes (all at once, or more of them while the terminal is
// still draining) and reads the line settings the port was opened with.

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/terminal.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "shell/program.h"
#include "state/version.h"
#include "support/byte_text.h"
#include "support/scenario.h"
#include "support/scripted_line.h"

namespace eepgm::test {
namespace {

const std::string kF5 = key::extended(key::kF5);
const std::string kF10 = key::extended(key::kF10);
const std::string kUp = key::extended(key::kUp);
const std::string kAskTerminal = "Enter new parameters, <Return> for no change, or Q to quit: ";
const std::string kAskHandler = "Enter new parameters, <Return> for default, q to quit: ";
const std::string kStatus = "F10 = exit       F5 = echo toggle       echo = off";
constexpr char kXoff = 19;
constexpr char kXon = 17;

// The test machine with the scripted line on COM1.
struct LineMachine {
  TestMachine m;
  ScriptedLine line;
  TestWaiter waiter{m.script, m.clock, line};
  Platform pf{m.screen, m.display, m.keyboard, m.clock, waiter, *m.files, *m.commands, line};

  RunResult run() {
    return runRoutine(m, pf, [](Platform& p, State& st) {
      terminal(consoleOf(p), p.serial, p.controls, p.clock, p.appends, p.files, st);
    });
  }
  // Enter at the parameter screen, then waits for the terminal screen.
  void start() {
    m.script.when(9, kAskTerminal);
    m.script.key("\r");
    m.script.when(25, kStatus);
  }
  void chipSends(const std::string& bytes) {
    m.script.check([this, bytes] { line.arrive(bytes); });
  }
};

std::string rows(const Screen& s, int from, int to) {
  std::string out;
  for (int r = from; r <= to; ++r) out += s.rowTrimmed(r) + "|";
  return out;
}

TEST(TerminalParameters, AnswersOpenThePortOrLeave) {
  struct Case {
    const char* name;
    std::string br;
    // Each answer is typed after the screen that asks for it.  "!" before
    // an answer: it is to be refused with "Redo from start".
    std::vector<std::string> answers;
    bool opens;
    chip::LineFormat params;  // what the port was opened with
    std::string br_after;
  };
  const chip::LineFormat k9600E71{9600, 'E', 7, 1, true};
  const chip::LineFormat k4800N81{4800, 'N', 8, 1, true};
  // clang-format off
  const Case cases[] = {
      {"empty br: the default", "", {""}, true, k9600E71, "9600,E,7,1"},
      {"Enter keeps br", "2400,N,8,2", {""}, true, {2400, 'N', 8, 2, true}, "2400,N,8,2"},
      {"q leaves", "2400,N,8,1", {"q"}, false, {}, "2400,N,8,1"},
      {"Q leaves", "", {"Q"}, false, {}, ""},
      {"commas need quotes", "", {"!4800,N,8,1", "\"4800,N,8,1\""}, true, k4800N81,
       "4800,N,8,1"},
      {"empty fields take the port's defaults", "", {"\"1200,,,\""}, true,
       {1200, 'E', 7, 1, true}, "1200,,,"},
      // "1200" alone: the port reads the CS that follows as the parity.
      {"bad text, then Enter: the default", "2400,N,8,1", {"1200", ""}, true, k9600E71,
       "9600,E,7,1"},
      {"bad text, then q", "2400,N,8,1", {"1200", "q"}, false, {}, "9600,E,7,1"},
      {"bad text, then Q", "2400,N,8,1", {"1200", "Q"}, false, {}, "9600,E,7,1"},
      {"bad text, then a good one", "", {"1200", "!4800,N,8,1", "\"4800,N,8,1\""}, true,
       k4800N81, "4800,N,8,1"},
      {"bad text twice, then q", "", {"1200", "\"300,Z,8,1\"", "q"}, false, {}, "9600,E,7,1"},
      {"bad br from the configuration", "9600,X,7,1", {"", "\"4800,N,8,1\""}, true, k4800N81,
       "4800,N,8,1"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineMachine lm;
    TestMachine& m = lm.m;
    m.state.settings.br = c.br;
    bool first = true;
    for (std::string a : c.answers) {
      bool refused = !a.empty() && a[0] == '!';
      if (refused) a.erase(0, 1);
      if (first) {
        m.script.when(9, kAskTerminal);
      } else {
        m.script.when(13, kAskHandler);
      }
      typeLine(m.script, a);
      if (refused) {
        m.script.when(first ? 11 : 15, "Redo from start");
        continue;
      }
      first = false;
    }
    bool open_at_status = false;
    if (c.opens) {
      m.script.when(25, kStatus);
      m.script.check([&] { open_at_status = lm.line.isOpen(); });
      m.script.key(kF10);
    }
    RunResult r = lm.run();
    ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
    EXPECT_TRUE(m.script.empty());
    EXPECT_EQ(open_at_status, c.opens);
    EXPECT_EQ(lm.line.opens, c.opens ? 1 : 0);
    if (c.opens) {
      EXPECT_EQ(lm.line.params, c.params);
    }
    EXPECT_FALSE(lm.line.isOpen());
    EXPECT_EQ(m.state.settings.br, c.br_after);
    EXPECT_EQ(lm.line.sent, "");
  }
}

TEST(TerminalParameters, ScreensShowTheirTextsInPlace) {
  LineMachine lm;
  TestMachine& m = lm.m;
  m.script.when(9, kAskTerminal);
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(5), std::string(25, ' ') + "Async TTY Program");
    EXPECT_EQ(m.screen.rowTrimmed(7), std::string(22, ' ') + "Parameters: 9600,E,7,1");
    EXPECT_EQ(m.screen.rowText(9).substr(0, 9 + kAskTerminal.size()),
              std::string(9, ' ') + kAskTerminal);
    EXPECT_EQ(m.screen.rowTrimmed(10), std::string(9, ' ') + "?");
    EXPECT_EQ(m.screen.regionBottom(), 25);
  });
  typeLine(m.script, "1200");
  m.script.when(13, kAskHandler);
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(5), "");
    EXPECT_EQ(m.screen.rowTrimmed(7), std::string(9, ' ') + "Error: incorrect format used");
    EXPECT_EQ(m.screen.rowTrimmed(9),
              std::string(9, ' ') + "Format is: \"br,parity,data bits,stop bits\"");
    EXPECT_EQ(m.screen.rowTrimmed(11), std::string(9, ' ') + "Default parameters = 9600,E,7,1");
    EXPECT_EQ(m.screen.rowText(13).substr(0, 9 + kAskHandler.size()),
              std::string(9, ' ') + kAskHandler);
    EXPECT_EQ(m.screen.rowTrimmed(14), std::string(9, ' ') + "?");
    EXPECT_EQ(m.screen.regionTop(), 1);
    EXPECT_EQ(m.screen.regionBottom(), 25);
  });
  typeLine(m.script, "Q");
  RunResult r = lm.run();
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_TRUE(m.script.empty());
  EXPECT_EQ(lm.line.opens, 0);
  EXPECT_EQ(m.screen.regionBottom(), 25);
}

TEST(TerminalScreen, FrameThenF10LeavesNothingOpen) {
  LineMachine lm;
  TestMachine& m = lm.m;
  m.files->openAppend("before.txt");
  lm.start();
  m.script.check([&] {
    EXPECT_EQ(m.files->openCount(), 0u);
    EXPECT_EQ(m.screen.rowText(25).substr(0, 9 + kStatus.size()), std::string(9, ' ') + kStatus);
    EXPECT_EQ(m.screen.rowText(24), std::string(79, '-') + " ");
    EXPECT_EQ(rows(m.screen, 1, 23), std::string(23, '|'));
    EXPECT_EQ(m.screen.row(), 1);
    EXPECT_EQ(m.screen.col(), 1);
    EXPECT_EQ(m.screen.regionBottom(), 23);
  });
  m.script.check([&] { m.files->openAppend("during.txt"); });
  m.script.key(kF10);
  RunResult r = lm.run();
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_FALSE(lm.line.isOpen());
  EXPECT_EQ(m.files->openCount(), 0u);
  EXPECT_EQ(m.screen.regionTop(), 1);
  EXPECT_EQ(m.screen.regionBottom(), 24);
  EXPECT_EQ(lm.line.sent, "");
}

TEST(TerminalScreen, ReceivedBytesAndTheirControlCodes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string rows_1_to_3;
    unsigned beeps = 0;
  };
  const Case cases[] = {
      {"line feed shows as a blank", "AB\nC", "AB C|||"},
      {"CR LF: a new line starting with a blank", "x\r\ny", "x| y||"},
      {"backspace blanks the cell to the left", "abc\b\bX", "aX|||"},
      {"backspace in column 1 does nothing", "\bZ", "Z|||"},
      {"tab to the next column 8n+1", "a\tb\r12345678\tc", "a       b|12345678        c||"},
      {"29 left, 28 right", "ab\x1d\x1dX\x1c\x1cY", "Xb Y|||"},
      {"30 up, 31 down", "1\r2\x1e\x1cZ\x1f\x1fW", "1 Z|2|   W|"},
      {"11 goes to the region's top row", "one\rtwo\x0bT", "Tne|two||"},
      {"12 clears the region", "junk\rmore\x0cok", "ok|||"},
      {"bell rings and takes no cell", "a\ab", "ab|||", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineMachine lm;
    lm.start();
    lm.chipSends(c.bytes);
    RunResult r = lm.run();
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(rows(lm.m.screen, 1, 3), c.rows_1_to_3);
    EXPECT_EQ(lm.m.screen.rowTrimmed(25), std::string(9, ' ') + kStatus);
    EXPECT_EQ(lm.m.screen.beeps(), c.beeps);
  }
}

TEST(TerminalScreen, TextScrollsInRowsOneTo23Only) {
  LineMachine lm;
  lm.start();
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "line " + std::to_string(i) + "\r";
  lm.chipSends(lines);
  lm.run();
  const Screen& s = lm.m.screen;
  EXPECT_EQ(s.rowTrimmed(1), "line 9");
  EXPECT_EQ(s.rowTrimmed(22), "line 30");
  EXPECT_EQ(s.rowTrimmed(23), "");
  EXPECT_EQ(s.rowText(24), std::string(79, '-') + " ");
  EXPECT_EQ(s.rowTrimmed(25), std::string(9, ' ') + kStatus);
}

TEST(TerminalKeys, KeysGoOutAsTheyAreAndEchoOnlyWhenSwitchedOn) {
  LineMachine lm;
  TestMachine& m = lm.m;
  lm.start();
  lm.chipSends("abc");
  for (const char* k : {"h", "i", "\r", "\b", "\t"}) m.script.key(k);
  m.script.key(kUp);
  m.script.check([&] {
    EXPECT_EQ(lm.line.sent, std::string("hi\r\b\t\0H", 7));
    EXPECT_EQ(rows(m.screen, 1, 2), "abc||");  // no echo yet
  });
  m.script.key(kF5);
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowText(25).substr(56, 3), "on ");
    EXPECT_EQ(m.screen.row(), 1);
    EXPECT_EQ(m.screen.col(), 4);
  });
  for (const char* k : {"x", "\b", "y", "\r", "z"}) m.script.key(k);
  m.script.key(kUp);
  m.script.key(kF5);
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowText(25).substr(56, 3), "off");
    EXPECT_EQ(m.screen.row(), 2);
    EXPECT_EQ(m.screen.col(), 4);
  });
  m.script.key("q");
  RunResult r = lm.run();
  EXPECT_FALSE(r.ended);
  // F5 itself is never sent; the arrow goes as NUL and its scan code, and
  // the echo writes both.
  EXPECT_EQ(lm.line.sent, std::string("hi\r\b\t\0Hx\by\rz\0Hq", 15));
  EXPECT_EQ(rows(m.screen, 1, 3), std::string("abcy|z\0H||", 10));
}

// The keys of the PC keyboard with their modifiers go to the chip as DOS
// sent them; only F10 and F5 themselves are the terminal's own (and F11
// and F12 where the port has a board's controls, which this one has not).
TEST(TerminalKeys, ModifiedKeysGoOutAsThePcKeyboardGivesThem) {
  LineMachine lm;
  TestMachine& m = lm.m;
  lm.start();
  const std::string keys[] = {
      "\n",                      // Ctrl-J
      key::extended(3),          // Ctrl-@
      key::extended(45),         // Alt-X
      key::extended(116),        // Ctrl-Right
      key::extended(93),         // Shift-F10: not F10
      key::extended(98),         // Ctrl-F5: not F5
      key::extended(key::kF11),  // a board's switch where it has controls, else a key
      key::extended(key::kF12),
  };
  std::string want;
  for (const std::string& k : keys) {
    m.script.key(k);
    want += k;
  }
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowText(25).substr(9, 50), kStatus);
    EXPECT_EQ(m.screen.rowTrimmed(25).size(), 59u) << "no switch shown";
  });
  m.script.key(kF10);
  RunResult r = lm.run();
  EXPECT_TRUE(r.ended) << r.why;
  EXPECT_EQ(lm.line.sent, want);
}

// The line input takes Ctrl-J, a line feed, for Enter.
TEST(TerminalParameters, CtrlJEndsTheAnswerAsEnterDoes) {
  LineMachine lm;
  TestMachine& m = lm.m;
  m.script.when(9, kAskTerminal);
  m.script.key("q");
  m.script.key("\n");
  RunResult r = lm.run();
  EXPECT_TRUE(r.ended) << r.why;
  EXPECT_EQ(lm.line.opens, 0);
}

TEST(TerminalFlow, XoffWhileMoreThan128WaitAndOneXonWhenEmpty) {
  struct Case {
    const char* name;
    std::size_t first;                // bytes waiting at the first look
    std::vector<std::size_t> during;  // more bytes arriving during the drain
    std::vector<ScriptedLine::Written> flow;
  };
  const Case cases[] = {
      {"128 waiting: no flow control", 128, {}, {}},
      {"129 waiting: XOFF, then XON", 129, {}, {{kXoff, 129}, {kXon, 0}}},
      {"three passes over the threshold, one under",
       200,
       {150, 140, 50},
       {{kXoff, 200}, {kXoff, 150}, {kXoff, 140}, {kXon, 0}}},
      {"a pass under the threshold between two over",
       300,
       {20, 400},
       {{kXoff, 300}, {kXoff, 400}, {kXon, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineMachine lm;
    lm.start();
    std::string all;
    char next = 'a';
    auto burst = [&](std::size_t n) {
      std::string b;
      for (std::size_t i = 0; i < n; ++i) {
        b += next;
        next = next == 'z' ? 'a' : static_cast<char>(next + 1);
      }
      all += b;
      return b;
    };
    std::string first = burst(c.first);
    for (std::size_t n : c.during) lm.line.arriveOnRead(burst(n));
    lm.chipSends(first);
    lm.run();
    EXPECT_EQ(lm.line.flowControl(), c.flow);
    EXPECT_EQ(lm.line.received, all);
    EXPECT_EQ(lm.line.arrivalsLeft(), 0u);
    // The last bytes received end the text on the screen.
    std::size_t on_row = all.size() % 80 == 0 ? 80 : all.size() % 80;
    const Screen& s = lm.m.screen;
    EXPECT_EQ(s.rowTrimmed(s.row()), all.substr(all.size() - on_row));
  }
}

// The whole path on the simulated board: the board check loads the test
// program, the terminal opens with the default parameters, and what is
// typed comes back from the chip.
TEST(TerminalOnTheBoard, BoardCheckThenTheTestProgramEchoesWhatIsTyped) {
  const std::string kxtest = readText(EEPGM_SOURCE_DIR "/data/KXTEST.s19");
  ASSERT_FALSE(kxtest.empty()) << "data/KXTEST.s19 is missing";
  TestMachine m;
  m.writeFile("config.KX", "wp=edit\r\n");
  m.writeFile("KXTEST.s19", kxtest);
  const std::string menu = "Enter command, ? for help, or Return to quit: ";
  m.script.when(2, "EEPGM.EXE V" + std::string(kProgramVersion));  // the notice screen
  m.script.key(" ");
  m.script.when(20, menu);
  m.script.key("1");
  m.script.when(0, "Test program loaded and running");
  m.script.key(" ");
  m.script.when(20, menu);
  m.script.key("6");
  m.script.when(9, kAskTerminal);
  m.script.key("\r");
  m.script.when(25, kStatus);
  std::size_t sent_before = 0;
  m.script.check([&] { sent_before = m.board->wireFromPc().size(); });
  typeLine(m.script, "Hello, chip");
  m.script.key("42");
  m.script.when(2, "42");
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(1), "Hello, chip");
    EXPECT_EQ(m.screen.rowTrimmed(2), "42");
    EXPECT_EQ(m.board->wireFromPc().substr(sent_before), "Hello, chip\r42");
  });
  m.script.key(kF10);
  m.script.when(20, menu);
  m.script.check([&] { EXPECT_FALSE(m.board->connected()); });
  m.script.key("\r");
  m.script.when(25, "Enter F10 to quit");
  m.script.key(kF10);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_TRUE(m.script.empty()) << m.script.head();
  EXPECT_EQ(m.state.settings.br, "9600,E,7,1");
  EXPECT_NE(m.readFile("config.KX").find("br=9600,E,7,1\r\n"), std::string::npos);
}

// The board check, then the terminal opened again and again in every format
// a 9600-baud chip can talk in, and one it cannot: the test program goes on
// echoing across all of them, since nothing but Reset stops it.
TEST(TerminalOnTheBoard, TheTestProgramKeepsEchoingAcrossOpensInEveryFormat) {
  const std::string kxtest = readText(EEPGM_SOURCE_DIR "/data/KXTEST.s19");
  ASSERT_FALSE(kxtest.empty()) << "data/KXTEST.s19 is missing";
  board::Config timed = TestMachine::defaultBoard();
  timed.line_timing = true;
  TestMachine m(timed);
  m.script.time_limit = 600;
  m.writeFile("config.KX", "wp=edit\r\n");
  m.writeFile("KXTEST.s19", kxtest);
  const std::string& menu = kMainMenuPrompt;
  m.script.when(2, "EEPGM.EXE V" + std::string(kProgramVersion));
  m.script.key(" ");
  m.script.when(20, menu);
  m.script.key("1");
  m.script.when(0, "Test program loaded and running");
  m.script.key(" ");
  struct Case {
    const char* params;
    bool echoes;  // false: a rate the chip's SCI cannot take
  };
  const Case cases[] = {{"9600,N,8,1", true},   {"9600,E,7,1", true}, {"9600,O,7,1", true},
                        {"9600,M,7,1", true},   {"9600,S,7,1", true}, {"9600,N,8,2", true},
                        {"19200,N,8,1", false}, {"9600,E,7,2", true}, {"9600,N,8,1", true}};
  for (const Case& c : cases) {
    m.script.when(20, menu);
    m.script.key("6");
    m.script.when(9, kAskTerminal);
    typeLine(m.script, "\"" + std::string(c.params) + "\"");
    m.script.when(25, kStatus);
    for (char ch : std::string("Hello~")) m.script.key(std::string(1, ch));
    if (c.echoes) {
      m.script.when(1, "Hello~");
    } else {
      // A wrong rate: what comes back is noise, and the program goes on.
      m.script.check([&] { EXPECT_TRUE(m.board->programRunning()) << c.params; });
    }
    m.script.key(kF10);
  }
  m.script.when(20, menu);
  m.script.check([&] { EXPECT_TRUE(m.board->programRunning()); });
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_TRUE(m.script.empty()) << m.script.head();
}

// On the built-in board F12 is the board's Reset and F11 its User/Bootstrap
// switch, whose position row 25 shows from the start; neither goes to the
// chip.
TEST(TerminalOnTheBoard, F12PressesTheBuiltInBoardsResetAndF11MovesItsSwitch) {
  // Timed, since the program sends without end.
  board::Config timed = TestMachine::defaultBoard();
  timed.line_timing = true;
  TestMachine m(timed);
  // A fault would otherwise run the endless sender for a virtual day.
  m.script.time_limit = 600;
  m.writeFile("config.KX", "wp=edit\r\nbr=9600,N,8,1\r\n");
  const std::string menu = "Enter command, ? for help, or Return to quit: ";
  // A program in EEPROM that sends '!' again and again, from the reset
  // vector:  0800: LDA #$C0; STA BAUD; LDA #$0C; STA SCCR2
  //          0808: LDA #'!'; STA SCDR; BRCLR 7,SCSR,*; BRA 0808
  const uint8_t program[] = {0xA6, 0xC0, 0xB7, 0x0D, 0xA6, 0x0C, 0xB7, 0x0F, 0xA6,
                             0x21, 0xB7, 0x11, 0x0F, 0x10, 0xFD, 0x20, 0xF7};
  for (std::size_t i = 0; i < sizeof program; ++i)
    m.board->poke(static_cast<uint16_t>(0x0800 + i), program[i]);
  m.board->poke(0x1FFE, 0x08);
  m.board->poke(0x1FFF, 0x00);
  m.script.when(2, "EEPGM.EXE V" + std::string(kProgramVersion));
  m.script.key(" ");
  m.script.when(20, menu);
  m.script.key("6");
  m.script.when(9, kAskTerminal);
  m.script.key("\r");
  m.script.when(25, kStatus);
  std::size_t sent_before = 0;
  m.script.check([&] {
    sent_before = m.board->wireFromPc().size();
    EXPECT_FALSE(m.board->programRunning()) << "the open resets nothing";
    EXPECT_EQ(m.screen.rowText(25).substr(62, 17), "switch: Bootstrap");
  });
  m.script.key(key::extended(key::kF11));
  m.script.when(25, "switch: User");
  m.script.check([&] { EXPECT_FALSE(m.board->config().bootstrap); });
  m.script.key(key::extended(key::kF12));
  m.script.when(1, "!!!");
  m.script.check([&] { EXPECT_TRUE(m.board->programRunning()) << "run from the reset vector"; });
  m.script.key(key::extended(key::kF11));
  m.script.when(25, "switch: Bootstrap");
  m.script.check([&] { EXPECT_TRUE(m.board->programRunning()) << "the switch acts at the reset"; });
  m.script.key(key::extended(key::kF12));
  m.script.check([&] {
    EXPECT_FALSE(m.board->programRunning());
    EXPECT_EQ(m.board->wireFromPc().size(), sent_before) << "no key went to the chip";
  });
  m.script.key(kF10);
  m.script.when(20, menu);
  m.script.key("\r");
  m.script.when(25, "Enter F10 to quit");
  m.script.key(kF10);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_TRUE(m.script.empty()) << m.script.head();
}

}  // namespace
}  // namespace eepgm::test
