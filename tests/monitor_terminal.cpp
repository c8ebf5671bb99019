// The terminal on the test machine: its parameter screens, the port it
// opens, keys out, received bytes on the screen, flow control and the way
// out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/terminal.h"
#include "platform/keys.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

const std::string kF5 = key::extended(key::kF5);
const std::string kF10 = key::extended(key::kF10);
const std::string kAskTerminal = "Enter new parameters, <Return> for no change, or Q to quit: ";
const std::string kAskHandler = "Enter new parameters, <Return> for default, q to quit: ";
const std::string kStatus = "F10 = exit       F5 = echo toggle       echo = off";

void typeLine(Script& s, const std::string& text) {
  for (char c : text) s.key(key::plain(c));
  s.key("\r");
}

// What the board saw once the terminal screen was up.
struct Opened {
  bool opened = false;
  std::string portspec;
};

TEST(TerminalParameters, AnswersOpenThePortOrLeave) {
  struct Case {
    const char* name;
    std::string br;
    // Each answer is typed after the screen that asks for it.  "!" before
    // an answer: it is to be refused with "Redo from start".
    std::vector<std::string> answers;
    bool opens;
    std::string portspec;  // the text the port was opened with
    std::string br_after;
  };
  const std::string kDefaultSpec = "COM1: 9600,E,7,1,CS,DS,CD,BIN";
  const Case cases[] = {
      {"empty br: the default", "", {""}, true, kDefaultSpec, "9600,E,7,1"},
      {"Enter keeps br", "2400,N,8,1", {""}, true, "COM1: 2400,N,8,1,CS,DS,CD,BIN",
       "2400,N,8,1"},
      {"q leaves", "2400,N,8,1", {"q"}, false, "", "2400,N,8,1"},
      {"Q leaves", "", {"Q"}, false, "", ""},
      {"commas need quotes", "", {"!4800,N,8,1", "\"4800,N,8,1\""}, true,
       "COM1: 4800,N,8,1,CS,DS,CD,BIN", "4800,N,8,1"},
      {"empty fields take the port's defaults", "", {"\"1200,,,\""}, true,
       "COM1: 1200,,,,CS,DS,CD,BIN", "1200,,,"},
      // "1200" alone: the port reads CS as its parity.
      {"bad text, then Enter: the default", "2400,N,8,1", {"1200", ""}, true, kDefaultSpec,
       "9600,E,7,1"},
      {"bad text, then q", "2400,N,8,1", {"1200", "q"}, false, "", "9600,E,7,1"},
      {"bad text, then Q", "2400,N,8,1", {"1200", "Q"}, false, "", "9600,E,7,1"},
      {"bad text, then a good one", "", {"1200", "!4800,N,8,1", "\"4800,N,8,1\""}, true,
       "COM1: 4800,N,8,1,CS,DS,CD,BIN", "4800,N,8,1"},
      {"bad text twice, then q", "", {"1200", "\"300,Z,8,1\"", "q"}, false, "", "9600,E,7,1"},
      {"bad br from the configuration", "9600,X,7,1", {"", "\"4800,N,8,1\""}, true,
       "COM1: 4800,N,8,1,CS,DS,CD,BIN", "4800,N,8,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    m.state.settings.br = c.br;
    Opened seen;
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
    if (c.opens) {
      m.script.when(25, kStatus);
      m.script.check([&] {
        seen.opened = m.board->connected();
        seen.portspec = m.state.portspec;
      });
      m.script.key(kF10);
    }
    RunResult r = runRoutine(m, terminal);
    ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
    EXPECT_EQ(seen.opened, c.opens);
    EXPECT_EQ(seen.portspec, c.portspec);
    EXPECT_FALSE(m.board->connected());
    EXPECT_EQ(m.state.settings.br, c.br_after);
    EXPECT_TRUE(m.script.empty());
  }
}

TEST(TerminalParameters, ScreensShowTheirTextsInPlace) {
  TestMachine m;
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
    EXPECT_FALSE(m.board->connected());
  });
  typeLine(m.script, "Q");
  RunResult r = runRoutine(m, terminal);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_TRUE(m.script.empty());
  EXPECT_EQ(m.board->wireFromPc(), "");
}

}  // namespace
}  // namespace eepgm::test
