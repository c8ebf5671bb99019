// COM1 pulled out in the middle of a burn, a RAM load, a dump and the
// terminal, on the test machine: the whole program runs over a line that
// fails, as a real port does once its device has gone, on every call after
// the board has taken a given number of bytes.  The error handler says the
// line was lost, with the device, the reason, how far the command got and
// the module; nothing more reaches the chip, every file and the port are
// closed, and the program goes on: the menu after a key (and F10 there
// saves the run's settings), the command-line burn's failure status.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/keys.h"
#include "shell/program.h"
#include "support/scenario.h"
#include "support/scripted_line.h"

namespace eepgm::test {
namespace {

constexpr const char* kDevice = "/dev/ttyUSB0";
constexpr const char* kReason = "/dev/ttyUSB0: the device hung up (removed?)";
constexpr const char* kConfig = "wp=edit\r\n";
constexpr const char* kIndent = "          ";

void type(Script& s, const std::string& text) {
  for (char c : text) s.key(key::plain(c));
}

TEST(FaultsPort, PulledOutMidwayIsReportedAndTheProgramGoesOn) {
  struct Case {
    const char* what;
    const char* tail;     // the command line
    const char* command;  // the main menu's key, for a run without a tail
    const char* module;
    std::size_t after;  // bytes the board takes before the line goes
    const char* done;   // the report's line of how far the command got
  };
  // Requests are three bytes, so the line goes between two of them, before
  // the last request's answer is read; the terminal sends each typed key
  // alone.  The burn's 20th byte went to $0813, the dump's 40th cell is
  // $0827: the one before each is the last the chip answered.
  const Case cases[] = {
      {"burn from the command line", "PROG.S19", nullptr, "ProgramEEPROM", 3 * 20,
       "Last address the chip echoed: 0812"},
      {"burn from the menu", "", "4", "ProgramEEPROM", 3 * 20,
       "Last address the chip echoed: 0812"},
      {"burn, the line gone before the first echo", "", "4", "ProgramEEPROM", 3,
       "The chip echoed no byte"},
      {"RAM load", "", "5", "programRAM", 3 * 30, nullptr},
      {"dump", "", "2", "", 3 * 40, "Last address the chip answered for: 0826"},
      {"terminal", "", "6", "terminal", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine m;
    m.writeFile("config.KX", kConfig);
    m.writeFile("prog.s19", makeS19(0x0800, 64));
    m.writeFile("ram.s19", makeS19(0x007D, 60));
    // COM1 on the board, as a real port at kDevice, until `after` bytes
    // have gone to the board; from then on every call but close() fails.
    // The user presses the board's own Reset when asked to.
    ScriptedLine line(*m.serial);
    line.device = kDevice;
    line.pull(kReason, c.after);
    ResetOnly user_presses_reset(*m.controls);
    TestWaiter waiter(m.script, m.clock, line, m.controls.get());
    Platform pf{m.screen,    m.display, m.keyboard,         m.clock, waiter, *m.files,
                *m.commands, line,      &user_presses_reset};

    const bool menu = c.command != nullptr;
    if (menu) {
      m.script.when(25, "Press any key to continue");
      m.script.key(" ");
      m.script.when(20, kMainMenuPrompt);
      m.script.key(c.command);
    }
    const std::string command = menu ? c.command : "";
    if (command == "4") {
      m.script.when(0, "Enter new file name");
      typeLine(m.script, "prog.s19");
    } else if (command == "5") {
      m.script.when(10, "Enter new file name (Return for no change, ESC to quit):");
      typeLine(m.script, "ram.s19");
    } else if (command == "2") {
      m.script.when(0, "Enter hex number (from $0 to $1F):? ");
      typeLine(m.script, "8");
    } else if (command == "6") {
      m.script.when(9, "Enter new parameters, <Return> for no change, or Q to quit: ");
      typeLine(m.script, "\"4800,N,8,1\"");
      m.script.when(25, "F10 = exit");
      // Typed after the line went: these answer no report.
      type(m.script, "abcdef");
    }

    m.script.when(0, "The line to the chip was lost");
    m.script.when(25, "Press any key to continue");
    bool reported = false;
    m.script.check([&] {
      int row = 0;
      for (int i = 1; i <= Screen::kRows && row == 0; ++i)
        if (m.screen.rowTrimmed(i).find("The line to the chip was lost") != std::string::npos)
          row = i;
      ASSERT_GT(row, 0) << m.screenDump();
      std::vector<std::string> expected = {
          std::string(kIndent) + "The line to the chip was lost (COM1 on " + kDevice + "):",
          std::string(kIndent) + kReason};
      if (c.done != nullptr) expected.push_back(std::string(kIndent) + c.done);
      expected.push_back("In module" + std::string(*c.module != '\0' ? " " : "") + c.module);
      ASSERT_LE(row + static_cast<int>(expected.size()), Screen::kRows) << m.screenDump();
      for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(m.screen.rowTrimmed(row + static_cast<int>(i)), expected[i]) << m.screenDump();
      EXPECT_EQ(m.screen.rowTrimmed(25), "Press any key to continue") << m.screenDump();
      EXPECT_EQ(m.board->wireFromPc().size(), c.after) << "bytes sent after the line went";
      EXPECT_FALSE(line.isOpen());
      EXPECT_EQ(m.files->openCount(), 0u);
      reported = true;
    });
    m.script.key(" ");
    if (menu) {
      // The menu again, with the scrolling region the menu has; the port,
      // tried again, is not there.
      m.script.when(20, kMainMenuPrompt);
      m.script.check([&] {
        EXPECT_EQ(m.screen.regionTop(), 1);
        EXPECT_EQ(m.screen.regionBottom(), 24);
      });
      quit(m.script);
    }

    // Asked for, reconnection is the terminal's alone: the others fail at
    // once all the same.
    m.state.capture.reconnect = command != "6";
    RunResult r = runProgram(m, pf, c.tail);
    ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
    EXPECT_TRUE(reported);
    EXPECT_EQ(r.status, menu ? exit_status::kOk : exit_status::kBurnFailed);
    const std::string config = m.readFile("config.KX");
    if (menu) {
      // Written at F10 with the run's settings, the terminal's line among
      // them.
      EXPECT_NE(config.find("wp=edit\r\n"), std::string::npos) << config;
      EXPECT_NE(config.find(command == "6" ? "br=4800,N,8,1\r\n" : "br="), std::string::npos)
          << config;
    } else {
      EXPECT_EQ(config, kConfig);
    }
  }
}

}  // namespace
}  // namespace eepgm::test
