// The whole path a new user takes with the sample source: assemble it with
// tools/eepgm-asm through the assemble menu, read the listing in the
// browser, burn the S-record file into the simulated board's EEPROM, and see
// the bytes with the memory dump.  The commands the program hands to the
// shell really run; skipped where sdcc is missing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/commands.h"
#include "platform/keys.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

const std::string kEsc = "\x1b";

TEST(AssemblerRun, DemoIsAssembledBrowsedBurntAndDumped) {
  if (std::system("command -v sdas6808 >/dev/null 2>&1 && "
                  "command -v sdld6808 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "sdcc (sdas6808, sdld6808) is not installed";
  TestMachine m;
  std::ifstream demo(std::string(EEPGM_SOURCE_DIR) + "/data/demo.asm", std::ios::binary);
  std::stringstream source;
  source << demo.rdbuf();
  m.writeFile("WORK/demo.asm", source.str());
  // config.KX is in the folder the program started in; the data folder is
  // the current one.
  m.writeFile("config.KX", "subdir=\\WORK\\\r\nlastused=demo\r\nassembler=" +
                               std::string(EEPGM_SOURCE_DIR) + "/tools/eepgm-asm\r\n");
  m.files->changeDir("\\WORK");
  m.commands->on_shell = [&](const std::string&, const std::string& shell) {
    std::string cmd = "cd " + shellQuote(m.files->cwd()) + " && " + shell + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  };
  Script& s = m.script;
  s.when(25, "Press any key to continue");  // the start-up notice
  s.key(" ");
  s.when(20, "Enter command");
  s.key("3");
  s.when(11, "Enter command, ? for help or Return to quit");
  s.key("2");
  s.when(10, "Enter new file name");
  s.key("\r");  // demo, as last used
  s.when(8, "Press any key to display assembly listing, or ESC to quit");
  s.key(" ");
  s.when(25, "Press any key to continue or ESC to quit");
  s.check([&] {
    // The listing as the browser narrows it.
    std::string dump = m.screenDump();
    EXPECT_NE(dump.find("   0800 A6 C0       [ 2]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("   0802 B7 0D       [ 4]"), std::string::npos) << dump;
  });
  s.key(kEsc);
  s.when(8, "Press any key to program device, or ESC to quit");
  s.key(" ");
  s.when(0, "Programming complete");
  s.when(25, "Press any key to continue");
  s.key(" ");
  s.when(20, "Enter command");
  s.key("2");
  s.when(22, "Enter hex number (from $0 to $1F):? ");
  typeLine(s, "8");
  s.when(25, "Press any key to continue or ESC to quit");
  s.check([&] {
    std::string dump = m.screenDump();
    EXPECT_NE(dump.find("800  A6 C0 B7 0D A6 0C B7 0F - AE 00 D6 08 1E 27 08 0F"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("820  6C 6C 6F 20 66 72 6F 6D - 20 65 65 70 67 6D 21 0D   llo from eepgm!"),
              std::string::npos)
        << dump;
  });
  s.key(kEsc);
  // Burnt with its reset vector, it runs from a Reset with the switch at
  // User: F11 and F12 in the terminal, on the built-in board.
  s.when(20, "Enter command");
  s.key("6");
  s.when(9, "Enter new parameters, <Return> for no change, or Q to quit: ");
  typeLine(s, "\"9600,N,8,1\"");
  s.when(25, "F10 = exit");
  s.key(key::extended(key::kF11));
  s.key(key::extended(key::kF12));
  s.when(1, "Hello from eepgm!");
  s.key("x");
  s.when(2, "Hello from eepgm!");
  s.key(key::extended(key::kF11));
  s.key(key::extended(key::kF10));
  s.when(20, "Enter command");
  s.key("\r");
  s.when(25, "Enter F10");
  s.key(key::extended(key::kF10));
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_EQ(m.commands->history().front(),
            std::string(EEPGM_SOURCE_DIR) + "/tools/eepgm-asm demo.asm >list");
  EXPECT_TRUE(m.fileExists("WORK/demo.s19"));
  const char text[] = "Hello from eepgm!";
  for (unsigned i = 0; i + 1 < sizeof text; ++i)
    EXPECT_EQ(m.board->peek(static_cast<uint16_t>(0x081E + i)), text[i]);
  EXPECT_EQ(m.board->peek(0x1FFE), 0x08) << "the reset vector burnt";
  EXPECT_EQ(m.board->peek(0x1FFF), 0x00);
}

}  // namespace
}  // namespace eepgm::test
