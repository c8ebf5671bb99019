// COM1 pulled out in the middle of a burn, a RAM load, a dump and the
// terminal, on the test machine: the whole program runs over a line that
// fails, as a real port does once its device has gone, on every call after
// the board has taken a given number of bytes.  The error handler reports
// error 57 in its general case, nothing more reaches the chip, every file
// and the port are closed, config.KX is not written, and the program ends
// with status 3.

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

void type(Script& s, const std::string& text) {
  for (char c : text) s.key(key::plain(c));
}

TEST(FaultsPort, PulledOutMidwayIsError57AndTheEnd) {
  struct Case {
    const char* what;
    const char* tail;     // the command line
    const char* command;  // the main menu's key, for a run without a tail
    const char* module;
    std::size_t after;  // bytes the board takes before the line goes
  };
  // Requests are three bytes, so the line goes between two of them; the
  // terminal sends each typed key alone.
  const Case cases[] = {
      {"burn from the command line", "PROG.S19", nullptr, "ProgramEEPROM", 3 * 20},
      {"RAM load", "", "5", "programRAM", 3 * 30},
      {"dump", "", "2", "", 3 * 40},
      {"terminal", "", "6", "terminal", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine m;
    m.writeFile("config.KX", kConfig);
    m.writeFile("prog.s19", makeS19(0x0800, 64));
    m.writeFile("ram.s19", makeS19(0x007D, 60));
    // COM1 on the board, as a real port at kDevice, until `after` bytes
    // have gone to the board; from then on every call but close() fails
    // with error 57.  The user presses the board's own Reset when asked to.
    ScriptedLine line(*m.serial);
    line.device = kDevice;
    line.pull(kReason, c.after);
    TestWaiter waiter(m.script, m.clock, line);
    Platform pf{m.screen, m.display, m.keyboard, m.clock, waiter, *m.files, *m.commands, line};

    if (c.command != nullptr) {
      m.script.when(25, "Press any key to continue");
      m.script.key(" ");
      m.script.when(20, "Enter command, ? for help, or Return to quit: ");
      m.script.key(c.command);
    }
    const std::string command = c.command == nullptr ? "" : c.command;
    if (command == "5") {
      m.script.when(10, "Enter new file name (Return for no change, ESC to quit):");
      type(m.script, "ram.s19\r");
    } else if (command == "2") {
      m.script.when(0, "Enter hex number (from $0 to $1F):? ");
      type(m.script, "8\r");
    } else if (command == "6") {
      m.script.when(9, "Enter new parameters, <Return> for no change, or Q to quit: ");
      m.script.key("\r");
      m.script.when(25, "F10 = exit");
      type(m.script, "abcdef");
    }

    RunResult r = runProgram(m, pf, c.tail);
    ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
    EXPECT_EQ(r.status, exit_status::kFatalError);

    int row = 0;
    for (int i = 1; i <= Screen::kRows && row == 0; ++i)
      if (m.screen.rowTrimmed(i) == "--->ERROR # 57 <---") row = i;
    ASSERT_GT(row, 0) << m.screenDump();
    ASSERT_LE(row, Screen::kRows - 2) << m.screenDump();
    EXPECT_EQ(m.screen.rowTrimmed(row + 1),
              "in module" + std::string(*c.module != '\0' ? " " : "") + c.module);
    EXPECT_EQ(m.screen.rowTrimmed(row + 2), kReason);

    EXPECT_EQ(m.board->wireFromPc().size(), c.after) << "bytes sent after the line went";
    EXPECT_FALSE(line.isOpen());
    EXPECT_EQ(m.files->openCount(), 0u);
    EXPECT_EQ(m.readFile("config.KX"), kConfig);
  }
}

}  // namespace
}  // namespace eepgm::test
