// What the terminal keeps of what the chip says, each when asked for: the
// log of every byte as it came, the hex view, timestamps from the wall
// clock (the test clock here), the states on row 24's rule, and a port
// that goes away and comes back.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "monitor/terminal.h"
#include "platform/keys.h"
#include "support/scenario.h"
#include "support/scripted_line.h"

namespace eepgm::test {
namespace {

const std::string kF6 = key::extended(key::kF6);
const std::string kF7 = key::extended(key::kF7);
const std::string kF8 = key::extended(key::kF8);
const std::string kF10 = key::extended(key::kF10);
const std::string kStatus = "F10 = exit       F5 = echo toggle       echo = off";
const std::string kRule(79, '-');
// The rule's end with every state on.
const std::string kAllStates = " log -- hex -- time --";

struct LineMachine {
  TestMachine m;
  ScriptedLine line;
  TestWaiter waiter{m.script, m.clock, line};
  Platform pf{m.screen, m.display,   m.keyboard, m.clock, waiter,
              *m.files, *m.commands, line,       nullptr, m.appends.get()};

  RunResult run() {
    return runRoutine(m, pf, [](Platform& p, State& st) {
      terminal(consoleOf(p), p.serial, p.controls, p.clock, p.appends, p.files, st);
    });
  }
  void start() {
    m.script.when(9, "Enter new parameters, <Return> for no change, or Q to quit: ");
    m.script.key("\r");
    m.script.when(25, kStatus);
  }
  // The bytes arrive, and the keys after them wait for the terminal to
  // have taken them (a moment of the virtual clock).
  void chipSends(const std::string& bytes) {
    m.script.check([this, bytes] { line.arrive(bytes); });
    m.script.pause(1e-6);
  }
  // The wall clock at `hms` past midnight UTC of the test clock's day.
  void setWallClock(double seconds_of_day) {
    m.script.check([this, seconds_of_day] {
      const double midnight = VirtualClock::kWallStart - (13 * 3600 + 45 * 60 + 1);
      m.clock.set(VirtualClock::kStart + midnight + seconds_of_day - VirtualClock::kWallStart);
    });
  }
  std::string host(const std::string& rel) const { return m.root() + "/" + rel; }
  std::string status() const { return m.screen.rowTrimmed(25); }
};

std::string everyByte(std::size_t times) {
  std::string bytes;
  for (std::size_t i = 0; i < times * 256; ++i) bytes += static_cast<char>(i % 256);
  return bytes;
}

// Every byte received, XON, XOFF and NUL among them, goes to the log as it
// came, after what the file held; the XOFF the terminal sends does not.
TEST(TerminalLog, EveryByteReceivedIsAppendedAsItCame) {
  LineMachine lm;
  lm.m.writeFile("capture.bin", "earlier\n");
  lm.m.state.capture.log = lm.host("capture.bin");
  const std::string all = everyByte(4);
  lm.start();
  lm.m.script.check([&] { EXPECT_EQ(lm.m.screen.rowText(24), kRule.substr(7) + " log -- "); });
  lm.chipSends(all.substr(0, 600));  // more than the flow threshold: XOFF
  lm.chipSends(all.substr(600, 1));
  lm.chipSends(all.substr(601));
  lm.m.script.key(kF10);
  RunResult r = lm.run();
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_FALSE(lm.line.flowControl().empty());
  EXPECT_EQ(lm.m.readFile("capture.bin"), "earlier\n" + all);
  EXPECT_EQ(lm.line.received, all);
}

// log=auto: a file of its own for the session, named by its start (the
// test clock's 13:45:01) and the port, in folders made for it.
TEST(TerminalLog, AnAutomaticNameTellsTheSessionsStartAndThePort) {
  LineMachine lm;
  lm.m.state.capture.log = "auto";
  lm.m.state.capture.log_folder = lm.host("state/eepgm/log");
  lm.m.state.capture.port_name = "ttyUSB0";
  lm.start();
  lm.chipSends(std::string("hi\0\x13", 4));
  lm.m.script.key(kF10);
  ASSERT_TRUE(lm.run().ended);
  EXPECT_EQ(lm.m.readFile("state/eepgm/log/20270102-134501-ttyUSB0.bin"),
            std::string("hi\0\x13", 4));
}

// A log that cannot be opened is said once on the status row, whose text
// the next key brings back; the bytes still show and reach no file.
TEST(TerminalLog, ALogThatCannotBeOpenedIsSaidOnceAndTheSessionGoesOn) {
  LineMachine lm;
  lm.m.state.capture.log = lm.host("no/such/folder/capture.bin");
  lm.m.script.when(9, "Enter new parameters, <Return> for no change, or Q to quit: ");
  lm.m.script.key("\r");
  lm.m.script.when(25, "Log not opened: ");
  lm.m.script.check([&] {
    EXPECT_EQ(lm.status().substr(0, 26 + lm.m.root().size()),
              "Log not opened: " + lm.host("no/such/f"));
    EXPECT_EQ(lm.m.screen.rowText(24), kRule + " ") << "no log is on";
  });
  lm.chipSends("still here");
  lm.m.script.when(1, "still here");
  lm.m.script.key("x");
  lm.m.script.check([&] { EXPECT_EQ(lm.status(), std::string(9, ' ') + kStatus); });
  lm.m.script.key(kF10);
  ASSERT_TRUE(lm.run().ended);
  EXPECT_EQ(lm.line.sent, "x");
  EXPECT_FALSE(lm.m.fileExists("no"));
}

// A log that can no longer be written (the file may grow no more) is said
// once, named, and closed; the bytes still show.
TEST(TerminalLog, ALogThatCannotBeWrittenIsSaidOnceAndClosed) {
  LineMachine lm;
  lm.m.state.capture.log = lm.host("capture.bin");
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 8;
  lm.start();
  lm.m.script.check([&] { ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0); });
  lm.chipSends("12345");
  lm.chipSends("6789abc");
  lm.m.script.when(25, "Log closed: " + lm.host("capture.bin").substr(0, 40));
  lm.m.script.check([&] {
    EXPECT_NE(lm.status().find("File too large"), std::string::npos) << lm.status();
    EXPECT_EQ(lm.m.screen.rowText(24), kRule + " ");
  });
  lm.m.script.key("x");
  lm.chipSends("more");
  lm.m.script.when(1, "123456789abcmore");
  lm.m.script.check([&] { EXPECT_EQ(lm.status(), std::string(9, ' ') + kStatus); });
  lm.m.script.key(kF10);
  const RunResult r = lm.run();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_signal);
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(lm.m.readFile("capture.bin"), "12345678");
}

// Without terminal-keys F6 to F8 are the chip's keys, as the PC sends
// them; with it they switch the views, the log and the timestamps, whose
// states end row 24's rule while row 25 stays as it was.
TEST(TerminalCaptureKeys, F6ToF8GoToTheChipUnlessTheKeysAreAskedFor) {
  LineMachine lm;
  lm.start();
  for (const std::string& k : {kF6, kF7, kF8}) lm.m.script.key(k);
  lm.m.script.key(kF10);
  ASSERT_TRUE(lm.run().ended);
  EXPECT_EQ(lm.line.sent, std::string("\0@\0A\0B", 6));
  EXPECT_EQ(lm.m.screen.rowText(24), kRule + " ");
}

TEST(TerminalCaptureKeys, F6ToF8SwitchTheStatesShownOnTheRule) {
  LineMachine lm;
  TestMachine& m = lm.m;
  m.state.capture.keys = true;
  m.state.capture.log_folder = lm.host("logs");
  m.state.capture.port_name = "com1";
  lm.start();
  struct Step {
    std::string key;
    std::string rule_end;
  };
  const Step steps[] = {
      {kF7, " log --"},         {kF6, " log -- hex --"}, {kF8, kAllStates},
      {kF7, " hex -- time --"}, {kF6, " time --"},       {kF8, ""},
  };
  for (const Step& step : steps) {
    m.script.key(step.key);
    m.script.check([&m, step] {
      SCOPED_TRACE(step.rule_end);
      EXPECT_EQ(m.screen.rowText(24),
                std::string(79 - step.rule_end.size(), '-') + step.rule_end + " ");
      EXPECT_EQ(m.screen.rowTrimmed(25), std::string(9, ' ') + kStatus);
    });
  }
  m.script.key(kF7);
  lm.chipSends("logged");
  m.script.key(kF10);
  ASSERT_TRUE(lm.run().ended);
  EXPECT_EQ(lm.line.sent, "");
  // F7 without log= takes the automatic name.
  EXPECT_EQ(m.readFile("logs/20270102-134501-com1.bin"), "logged");
}

// The hex view's rows: the memory dump's layout with an offset of 8 hex
// digits (the bytes received in the session), a partial row filled in
// place, a time row before the bytes that follow a pause, and the text
// view going on from the next byte on a row of its own.
TEST(TerminalHexView, RowsAsTheDumpLaysThemOut) {
  // Before the text column, which starts in column 63.
  const auto row = [](const std::string& fields, const std::string& text) {
    return fields + std::string(62 - fields.size(), ' ') + text;
  };
  struct Arrival {
    std::string bytes;  // "" for a press of `key`
    std::string key = {};
    double after = 0;  // seconds since the arrival before
  };
  struct Case {
    const char* name;
    bool stamps;
    std::vector<Arrival> arrivals;
    std::vector<std::string> rows;  // rows 1 on, trimmed
  };
  // clang-format off
  const Case cases[] = {
      {"a full row, then a partial one", false,
       {{"0123456789ABCDEFGH"}, {"I\x7f\xff\x01"}},
       {row("00000000  30 31 32 33 34 35 36 37 - 38 39 41 42 43 44 45 46", "0123456789ABCDEF"),
        row("00000010  47 48 49 7F FF 01", "GHI\x7f.."),
        ""}},
      {"a pause: a time row and a new row", true,
       {{"ABC"}, {"DE", "", 0.05}, {"F", "", 0.5}},
       {"14:45:01.234",
        row("00000000  41 42 43 44 45", "ABCDE"),
        "14:45:01.784",
        row("00000005  46", "F"),
        ""}},
      {"switching mid-row", false,
       {{"ABC"}, {"", kF6}, {"xy"}, {"", kF6}, {"Z"}},
       {row("00000000  41 42 43", "ABC"),
        "xy",
        row("00000005  5A", "Z"),
        ""}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineMachine lm;
    lm.m.state.capture.keys = true;
    lm.start();
    lm.setWallClock(14 * 3600 + 45 * 60 + 1.234);
    lm.m.script.key(kF6);
    if (c.stamps) lm.m.script.key(kF8);
    for (const Arrival& a : c.arrivals) {
      if (a.after > 0) lm.m.script.pause(a.after);
      if (a.bytes.empty()) {
        lm.m.script.key(a.key);
      } else {
        lm.chipSends(a.bytes);
      }
    }
    lm.m.script.key(kF10);
    ASSERT_TRUE(lm.run().ended);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(lm.m.screen.rowTrimmed(static_cast<int>(i) + 1), c.rows[i]) << "row " << i + 1;
  }
}

// Hex rows scroll in the text region; rule and status line stay.
TEST(TerminalHexView, RowsScrollInTheTextRegion) {
  LineMachine lm;
  lm.m.state.capture.keys = true;
  lm.start();
  lm.m.script.key(kF6);
  lm.chipSends(std::string(16 * 30, 'a'));
  lm.m.script.key(kF10);
  ASSERT_TRUE(lm.run().ended);
  EXPECT_EQ(lm.m.screen.rowTrimmed(1).substr(0, 10), "00000080  ");
  EXPECT_EQ(lm.m.screen.rowTrimmed(22).substr(0, 10), "000001D0  ");
  EXPECT_EQ(lm.m.screen.rowTrimmed(23), "");
  EXPECT_EQ(lm.m.screen.rowText(24), std::string(72, '-') + " hex -- ");
  EXPECT_EQ(lm.m.screen.rowTrimmed(25), std::string(9, ' ') + kStatus);
}

// In the text view each line starts with the time its first byte came; with
// a log, the times go to FILE.times by the byte's offset in the log, and
// the log holds the bytes alone.
TEST(TerminalTimestamps, EachLineGetsTheTimeOfItsFirstByteAndTheLogItsTimesFile) {
  LineMachine lm;
  TestMachine& m = lm.m;
  m.writeFile("cap.bin", "12345");
  m.state.capture.keys = true;
  m.state.capture.log = lm.host("cap.bin");
  lm.start();
  lm.setWallClock(14 * 3600 + 45 * 60 + 1.234);
  m.script.key(kF8);
  lm.chipSends("one\rtw");
  m.script.pause(0.2);
  lm.chipSends("o\rthree");
  m.script.key(kF8);
  lm.chipSends("\rfour");
  m.script.key(kF10);
  ASSERT_TRUE(lm.run().ended);
  EXPECT_EQ(m.screen.rowTrimmed(1), "14:45:01.234 one");
  EXPECT_EQ(m.screen.rowTrimmed(2), "14:45:01.234 two");
  EXPECT_EQ(m.screen.rowTrimmed(3), "14:45:01.434 three");
  EXPECT_EQ(m.screen.rowTrimmed(4), "four");
  EXPECT_EQ(m.readFile("cap.bin"), "12345one\rtwo\rthree\rfour");
  EXPECT_EQ(m.readFile("cap.bin.times"),
            "5 2027-01-02T14:45:01.234Z\n"
            "9 2027-01-02T14:45:01.234Z\n"
            "13 2027-01-02T14:45:01.434Z\n");
}

// With reconnect=on a port that goes away is waited for by its path; the
// session goes on once it opens again, within a second, and ESC leaves.
TEST(TerminalReconnect, APulledAdapterIsWaitedForUntilItIsBack) {
  LineMachine lm;
  TestMachine& m = lm.m;
  m.state.capture.reconnect = true;
  lm.line.device = "/dev/ttyUSB0";
  lm.start();
  lm.chipSends("before|");
  m.script.check([&] { lm.line.pull("/dev/ttyUSB0: Input/output error"); });
  m.script.when(25, "adapter gone: waiting for /dev/ttyUSB0 (ESC to leave)");
  m.script.key("x");  // no chip to go to
  m.script.pause(5);
  double plugged = 0;
  m.script.check([&] {
    EXPECT_EQ(lm.line.opens, 1);
    plugged = m.clock.now();
    lm.line.plugIn();
  });
  m.script.when(25, kStatus);
  m.script.check([&] {
    EXPECT_EQ(lm.line.opens, 2);
    EXPECT_LE(m.clock.now() - plugged, 1.0);
  });
  lm.chipSends("after");
  m.script.key("y");
  m.script.when(1, "before|after");
  m.script.key(kF10);
  RunResult r = lm.run();
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_EQ(lm.line.sent, "y");
  EXPECT_FALSE(lm.line.isOpen());
}

TEST(TerminalReconnect, EscOrF10LeavesTheWait) {
  for (const std::string& leave : {std::string(1, key::kEsc), kF10}) {
    SCOPED_TRACE(leave.size() == 1 ? "ESC" : "F10");
    LineMachine lm;
    lm.m.state.capture.reconnect = true;
    lm.start();
    lm.m.script.check([&] { lm.line.pull("gone"); });
    lm.m.script.when(25, "adapter gone: waiting for ");
    lm.m.script.key(leave);
    RunResult r = lm.run();
    ASSERT_TRUE(r.ended) << r.why;
    EXPECT_EQ(lm.line.opens, 1);
    EXPECT_FALSE(lm.line.isOpen());
  }
}

}  // namespace
}  // namespace eepgm::test
