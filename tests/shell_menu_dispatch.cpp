// The main menu's keys, one table: each command key starts its command,
// which shows its first screen, and the menu follows once it is left.

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

const std::string kEsc(1, key::kEsc);

// The settings of a user who has run the program before (no first-run
// help) and burnt PROG.S19 last.
const char* kConfig =
    "subdir=\r\nlastused=PROG.S19\r\nwp=\r\ndisplay=\r\nassembler=\r\n"
    "help directory=\r\nbr=\r\n";

struct Step {
  int row;           // 0: any row
  std::string text;  // what the command shows
  std::string key;   // then typed; "": none
};

TEST(MainMenu, EveryKeyGoesWhereTheMenuSays) {
  struct Case {
    std::string key;
    std::vector<Step> steps;  // from the key to the menu again
  };
  const std::vector<Case> cases = {
      // The board check loads the test program: its reset wait (the chip is
      // silent here), given up.
      {"1", {{10, "Reset programming board, or ESC to quit", kEsc}}},
      {"2", {{0, "Enter hex number (from $0 to $1F):", "\r"}}},
      {"3", {{5, "1 - Assemble program", "x"}}},
      // The burn and the load ask for the file first, each then its own
      // reset wait.
      {"4",
       {{0, "Enter new file name (Return for no change, ESC to quit):", "\r"},
        {12, "Press the Reset switch, or <ESC> to quit", kEsc}}},
      {"5",
       {{0, "Enter new file name (Return for no change, ESC to quit):", "\r"},
        {10, "Reset programming board, or ESC to quit", kEsc}}},
      {"6", {{5, "Async TTY Program", "q"}, {0, "Async TTY Program", "\r"}}},
      {"7", {{0, "UTILITIES AND DOS WINDOW MENU", "\r"}}},
      {"?", {{0, "main menu help", ""}, {25, "Press any key to quit Help", " "}}},
      {"\r", {{25, "Enter F10 to quit", "x"}}},
      // Any other key draws the menu again.
      {"8", {}},
      {"0", {}},
      {"a", {}},
      {kEsc, {}},
      {key::extended(key::kF1), {}},
  };
  for (const Case& c : cases) {
    board::Config silent = TestMachine::defaultBoard();
    silent.faults.silent = true;
    TestMachine m(silent);
    m.writeFile("config.KX", kConfig);
    m.writeFile("eepgm.hlp", "1\r\n 1 main menu help\r\n");
    m.writeFile("PROG.S19", makeS19(0x0800, 4));
    m.writeFile("KXTEST.s19", makeS19(0x0080, 4));
    // The notice at start-up, then the command.
    m.script.when(25, "Press any key to continue");
    m.script.key(" ");
    m.script.when(20, kMainMenuPrompt);
    // A key that runs nothing must still draw the menu anew: the title's row
    // is blanked before it, so that only a new drawing brings it back.  (A
    // command clears the screen itself.)
    if (c.steps.empty())
      m.script.check([&] { m.screen.locate(2, 1), m.screen.print(std::string(80, ' ')); });
    m.script.key(c.key);
    for (const Step& s : c.steps) {
      m.script.when(s.row, s.text);
      if (!s.key.empty()) m.script.key(s.key);
    }
    // The menu again, drawn anew, and the way out.
    bool drawn = false;
    m.script.when(2, "PROGRAMMING TOOL");
    m.script.check([&] { drawn = true; });
    m.script.when(20, kMainMenuPrompt);
    m.script.key("\r");
    m.script.when(25, "Enter F10 to quit");
    m.script.key(key::extended(key::kF10));
    RunResult r = runProgram(m);
    EXPECT_TRUE(r.ended) << "key " << c.key << ": " << r.why << m.screenDump();
    EXPECT_TRUE(drawn) << "key " << c.key;
  }
}

}  // namespace
}  // namespace eepgm::test

namespace eepgm::test {
namespace {

// A `br` the port cannot take: the terminal's open fails with error 64,
// the parameter screen asks for others, and the terminal runs with them;
// they are what config.KX keeps.
TEST(MainMenu, ATerminalWithABadBrAsksForParametersAndRunsWithThem) {
  TestMachine m;
  m.writeFile("config.KX",
              "subdir=\r\nlastused=\r\nwp=\r\ndisplay=\r\nassembler=\r\n"
              "help directory=\r\nbr=9600,X,8,1\r\n");
  m.script.when(25, "Press any key to continue");
  m.script.key(" ");
  m.script.when(20, kMainMenuPrompt);
  m.script.key("6");
  m.script.when(7, "Parameters: 9600,X,8,1");
  m.script.key("\r");
  m.script.when(7, "Error: incorrect format used");
  m.script.check(
      [&] { EXPECT_EQ(m.screen.rowTrimmed(11), "         Default parameters = 9600,E,7,1"); });
  // In quotes, as the line input takes a text with commas.
  for (char c : std::string("\"19200,N,8,1\"")) m.script.key(std::string(1, c));
  m.script.key("\r");
  m.script.when(25, "F10 = exit");
  m.script.check([&] {
    EXPECT_TRUE(m.serial->isOpen());
    EXPECT_EQ(m.state.portspec, "COM1: 19200,N,8,1,CS,DS,CD,BIN");
  });
  m.script.key(key::extended(key::kF10));
  m.script.when(20, kMainMenuPrompt);
  m.script.key("\r");
  m.script.when(25, "Enter F10 to quit");
  m.script.key(key::extended(key::kF10));
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(m.readFile("config.KX").find("br=19200,N,8,1\r\n"), std::string::npos)
      << m.readFile("config.KX");
}

// A port text typed at the terminal's screen that the port cannot parse
// ("1200" alone: the port reads the CS that follows as the parity), then a
// wrong correction, then a good one: the parameter screen comes back after
// each failed open, and the open is tried again with each answer, not the
// terminal from its start.
TEST(MainMenu, ATypedPortTextThatFailsIsAskedAgainUntilThePortOpens) {
  TestMachine m;
  m.writeFile("config.KX", kConfig);
  m.script.when(25, "Press any key to continue");
  m.script.key(" ");
  m.script.when(20, kMainMenuPrompt);
  m.script.key("6");
  m.script.when(9, "Enter new parameters, <Return> for no change, or Q to quit: ");
  typeLine(m.script, "1200");
  m.script.when(13, "Enter new parameters, <Return> for default, q to quit: ");
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(7), "         Error: incorrect format used");
    EXPECT_EQ(m.screen.rowTrimmed(11), "         Default parameters = 9600,E,7,1");
    EXPECT_EQ(m.state.settings.br, "9600,E,7,1");
    m.screen.locate(1, 1);
    m.screen.print("*");
  });
  typeLine(m.script, "\"300,Z,8,1\"");
  m.script.when(13, "Enter new parameters, <Return> for default, q to quit: ");
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(1), "") << "the screen was not drawn again";
    EXPECT_EQ(m.state.settings.br, "9600,E,7,1");
  });
  typeLine(m.script, "\"1200,,,\"");
  m.script.when(25, "F10 = exit");
  m.script.check([&] {
    EXPECT_TRUE(m.serial->isOpen());
    EXPECT_EQ(m.state.portspec, "COM1: 1200,,,,CS,DS,CD,BIN");
  });
  m.script.key(key::extended(key::kF10));
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(m.readFile("config.KX").find("br=1200,,,\r\n"), std::string::npos)
      << m.readFile("config.KX");
}

// After the terminal has run, `modname` still says "terminal".  A file
// name the host refuses (error 64, as a port text the port cannot parse)
// in a routine that records no name, here the help file of a help folder
// whose name is too long, is reported as that file's failure: the
// terminal's parameter screen is for the terminal's port open, and `br`
// stays what the terminal left.  The report comes back each time the help
// is asked for, and the menu follows it.
TEST(MainMenu, ABadFileNameAfterTheTerminalIsReportedAsItsOwnFailure) {
  TestMachine m;
  const std::string folder(300, 'h');
  m.writeFile("config.KX",
              "subdir=\r\nlastused=\r\nwp=ed\r\ndisplay=\r\nassembler=\r\n"
              "help directory=" +
                  folder + "\r\nbr=4800,N,8,1\r\n");
  m.script.when(25, "Press any key to continue");
  m.script.key(" ");
  m.script.when(20, kMainMenuPrompt);
  m.script.key("6");
  m.script.when(7, "Parameters: 4800,N,8,1");
  m.script.key("\r");
  m.script.when(25, "F10 = exit");
  m.script.key(key::extended(key::kF10));
  for (int time = 1; time <= 2; ++time) {
    m.script.when(20, kMainMenuPrompt);
    m.script.key("?");
    m.script.when(0, "In module terminal");
    m.script.check([&, time] {
      std::string dump = m.screenDump();
      EXPECT_NE(dump.find("|          Cannot open \\" + folder.substr(0, 50)), std::string::npos)
          << time << dump;
      EXPECT_NE(dump.find("File name too long"), std::string::npos) << time << dump;
      EXPECT_EQ(dump.find("incorrect format"), std::string::npos) << time << dump;
      EXPECT_EQ(m.state.settings.br, "4800,N,8,1");
    });
    m.script.when(25, "Press any key to continue");
    m.script.key(" ");
  }
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(m.readFile("config.KX").find("br=4800,N,8,1\r\n"), std::string::npos)
      << m.readFile("config.KX");
}

// A command that is handed its file (the board check's test program, the
// file just assembled) reports a file it refuses on a cleared screen, not
// over the rows of the screen it came from.
TEST(MainMenu, ARefusedFileOfTheBoardCheckOrTheAssemblyIsReportedOnAClearedScreen) {
  struct Case {
    const char* name;
    std::vector<Step> steps;  // from the main menu to the report
    const char* report;
  };
  const std::vector<Case> cases = {
      {"the board check", {{20, kMainMenuPrompt, "1"}}, "          File KXTEST.s19 not loaded:"},
      {"assembled, then burnt",
       {{20, kMainMenuPrompt, "3"},
        {11, "Enter command, ? for help or Return to quit", "2"},
        {10, "Enter new file name", "\r"},
        {8, "Press any key to display assembly listing, or ESC to quit", kEsc},
        {8, "Press any key to program device, or ESC to quit", " "}},
       "          File prog.s19 not sent:"},
  };
  // An S2 record: the bootstrap takes 16-bit addresses only.
  const std::string refused = "S2080008001122334455\r\nS9030000FC\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    m.writeFile("config.KX", "subdir=\r\nlastused=prog\r\nwp=\r\ndisplay=\r\nassembler=asm\r\n");
    m.writeFile("KXTEST.s19", refused);
    m.commands->on_shell = [&](const std::string&, const std::string&) {
      m.writeFile("list", "");
      m.writeFile("prog.s19", refused);
    };
    m.script.when(25, "Press any key to continue");
    m.script.key(" ");
    for (const Step& step : c.steps) {
      m.script.when(step.row, step.text);
      m.script.key(step.key);
    }
    m.script.when(0, c.report);
    m.script.check([&] {
      const std::string dump = m.screenDump();
      EXPECT_EQ(dump.find("1 - Check programming board"), std::string::npos) << dump;
      EXPECT_EQ(dump.find("Enter command"), std::string::npos) << dump;
      EXPECT_EQ(dump.find("Press any key to program device"), std::string::npos) << dump;
    });
    m.script.when(25, "Press any key to continue");
    m.script.key(" ");
    quit(m.script);
    RunResult r = runProgram(m);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_EQ(m.board->wireFromPc(), "");
  }
}

}  // namespace
}  // namespace eepgm::test
