// The command-line burn, run whole: the tail names the file in capitals and
// the exit status tells a script how the burn ended.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "shell/program.h"
#include "support/scenario.h"
#include "support/temp_folder.h"

namespace eepgm::test {
namespace {

constexpr const char* kPrompt = "Press any key to continue";

/// Runs the command-line burn of PROG.S19 to its end, Space at the report's
/// pause and at the shell's after it; `rows` gets rows 1 to 24 as the
/// report's pause shows them.
RunResult burnPastPauses(TestMachine& m, std::vector<std::string>& rows) {
  m.script.when(25, kPrompt);
  m.script.check([&] {
    for (int r = 1; r <= 24; ++r) rows.push_back(m.screen.rowTrimmed(r));
  });
  m.script.key(" ");
  m.script.when(25, kPrompt);
  m.script.key(" ");
  return runProgram(m, "PROG.S19");
}

TEST(BootCommandLine, ExitStatusFollowsTheBurn) {
  struct Case {
    const char* what;
    bool erase;      // the Erase switch; off makes 0800 over 00 fail to verify
    bool press_esc;  // ESC in the reset wait
    int status;
    const char* last_row;  // the last row of text before the prompts
  };
  const Case cases[] = {
      {"complete", true, false, exit_status::kOk, "          Programming complete"},
      {"unverified", false, false, exit_status::kBurnFailed,
       "          1 byte(s) did not verify, first at 0801"},
      {"gave up", true, true, exit_status::kGaveUp, nullptr},
  };
  for (const Case& c : cases) {
    board::Config cfg = TestMachine::defaultBoard();
    cfg.erase = c.erase;
    if (c.press_esc) cfg.faults.silent = true;
    TestMachine m(cfg);
    m.board->poke(0x0801, 0x00);
    m.writeFile("prog.s19", makeS19(0x0800, 4, 0x11));
    std::string last;
    if (c.press_esc) {
      m.script.when(12, "Press the Reset switch, or <ESC> to quit");
      m.script.key(key::plain(key::kEsc));
    } else {
      m.script.when(25, kPrompt);
      m.script.check([&] {
        for (int r = 24; r >= 1 && last.empty(); --r) last = m.screen.rowTrimmed(r);
      });
      m.script.key(" ");
    }
    // The shell's own pause before the program ends.
    m.script.when(25, kPrompt);
    m.script.key(" ");
    RunResult r = runProgram(m, "PROG.S19");
    ASSERT_TRUE(r.ended) << c.what << ": " << r.why << m.screenDump();
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.press_esc) {
      EXPECT_EQ(m.board->wireFromPc(), "") << c.what;
    } else {
      EXPECT_EQ(last, c.last_row) << c.what;
      EXPECT_EQ(m.board->wireFromPc().size(), 12u) << c.what;
    }
  }
}

// Bytes for the ports and the RAM echo what the port's pins or the
// bootstrap ROM leave there, on a real chip too: they are counted as not
// verifiable, and the burn of the EEPROM still succeeds.
TEST(BootCommandLine, BytesForIoAndRamAreCountedNotFailed) {
  TestMachine m;
  // Port A, B and C data (their pins are inputs), then one byte of RAM.
  m.writeFile("prog.s19", "S106000055AA5AA0\r\nS10400A0114A\r\n" + makeS19(0x0800, 4, 0x11));
  std::vector<std::string> rows;
  RunResult r = burnPastPauses(m, rows);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_EQ(r.status, exit_status::kOk) << m.screenDump();
  EXPECT_EQ(m.board->wireFromPc().size(), 3u * 8) << "every byte was sent";
  auto done = std::find(rows.begin(), rows.end(), "          Programming complete");
  ASSERT_NE(done, rows.end()) << m.screenDump();
  EXPECT_EQ(*(done + 1), "          4 bytes in I/O or RAM could not be verified");
  EXPECT_EQ(*(done + 2), "");
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(m.board->peek(0x0800 + i), 0x11 + i);
}

TEST(BootCommandLine, BoardThatCannotKeepItsEepromFailsTheBurn) {
  // The board's EEPROM file lies under a plain file, where no folder can be
  // made: the first byte cannot be kept, and the burn stops there.
  const TempFolder folder("eepgm-blocked");
  const std::string dir = folder.path();
  std::ofstream(dir + "/plain") << "x";
  board::Config cfg = TestMachine::defaultBoard();
  cfg.eeprom_file = dir + "/plain/eeprom.bin";
  TestMachine m(cfg);
  m.writeFile("prog.s19", makeS19(0x0800, 4, 0x11));
  std::vector<std::string> rows;
  RunResult r = burnPastPauses(m, rows);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_EQ(r.status, exit_status::kBurnFailed);
  EXPECT_EQ(m.board->wireFromPc(), std::string("\x08\x00\x11", 3));
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[1], "0800 11");
  EXPECT_EQ(rows[2], "          Error at address 0800");
  EXPECT_EQ(rows[3], "          The simulated board could not keep the byte:");
  EXPECT_NE(rows[4].find("plain/eeprom.bin"), std::string::npos) << rows[4];
  for (const std::string& row : rows)
    EXPECT_EQ(row.find("Programming complete"), std::string::npos);
}

}  // namespace
}  // namespace eepgm::test
