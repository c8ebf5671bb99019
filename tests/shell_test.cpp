// The program's start-up, main menu, configuration file and error handler,
// run whole on the test machine.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/keys.h"
#include "shell/program.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

const std::string kF10 = key::extended(key::kF10);
const std::string kMenuPrompt = "Enter command, ? for help, or Return to quit: ";

// A help file with one line in each section the shell shows.
const char* kHelp =
    "0\r\n 1 first run help\r\n"
    "1\r\n 1 main menu help\r\n"
    "3\r\n 1 assembling help\r\n";

// Leaves the help viewer at its final prompt.
void leaveHelp(Script& s, const std::string& text) {
  s.when(0, text);
  s.when(25, "Press any key to quit Help");
  s.key(" ");
}

// Return then F10: the way out of the program.
void quit(Script& s) {
  s.when(20, kMenuPrompt);
  s.key("\r");
  s.when(25, "Enter F10 to quit");
  s.key(kF10);
}

TEST(Shell, FirstRunCreatesTheFileShowsNoNoticeAndWritesSevenLinesAtF10) {
  TestMachine m;
  m.writeFile("eepgm.hlp", kHelp);
  std::vector<std::string> rows;
  m.script.check([&] { EXPECT_EQ(m.readFile("config.KX"), ""); });  // made empty at once
  leaveHelp(m.script, "first run help");
  m.script.when(20, kMenuPrompt);
  m.script.check([&] {
    for (int r = 1; r <= 25; ++r) rows.push_back(m.screen.rowText(r));
  });
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_EQ(r.status, exit_status::kOk);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[1].substr(13, 52), "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER");
  EXPECT_EQ(rows[2].substr(21, 29), "V 1.0 (COM1: simulated board)");
  const char* entries[] = {"1 - Check programming board", "2 - Dump memory",
                           "3 - Assemble program and burn EEPROM", "4 - Burn EEPROM",
                           "5 - Load and run program in RAM", "6 - Terminal emulation",
                           "7 - Utilities and DOS window"};
  for (int i = 0; i < 7; ++i) {
    std::string e = entries[i];
    EXPECT_EQ(rows[4 + 2 * i].substr(19, e.size()), e);
    EXPECT_EQ(rows[4 + 2 * i].substr(0, 19), std::string(19, ' '));
  }
  EXPECT_EQ(rows[19].substr(15, kMenuPrompt.size()), kMenuPrompt);
  EXPECT_EQ(rows[24], std::string(29, ' ') + "Current subdirectory = " + std::string(28, ' '));
  EXPECT_EQ(m.readFile("config.KX"),
            "subdir=\r\nlastused=\r\nwp=\r\ndisplay=\r\nassembler=\r\n"
            "help directory=\r\nbr=\r\n");
  EXPECT_EQ(m.screen.rowTrimmed(20), "");  // the screen is cleared at the end
}

TEST(Shell, SettingsAreReadByExactKeysAndWrittenInTheirFixedOrder) {
  TestMachine m;
  m.writeFile("config.KX",
              "br=1200,N,8,1\r\n"
              "SUBDIR=X\r\n"
              "subdir = Y\r\n"
              "wp= ed\r\n"
              "unrelated line\r\n"
              "subdir=\\WORK\\\r\n"
              "br=4800,N,8,1\r\n"
              "help directory=\\HELP\\");  // no final line end
  m.script.when(2, "EEPGM.EXE V1.0");
  m.script.key(" ");
  m.script.when(25, "Current subdirectory = \\WORK\\");
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_EQ(m.state.settings.wp, " ed");
  EXPECT_EQ(m.readFile("config.KX"),
            "subdir=\\WORK\\\r\nlastused=\r\nwp= ed\r\ndisplay=\r\nassembler=\r\n"
            "help directory=\\HELP\\\r\nbr=4800,N,8,1\r\n");
}

TEST(Shell, NoticeScreenStandsAtItsRowsAndColumns) {
  TestMachine m;
  m.writeFile("config.KX", "wp=ed\r\n");
  std::vector<std::string> rows;
  m.script.when(25, "Press any key to continue");
  m.script.check([&] {
    for (int r = 1; r <= 25; ++r) rows.push_back(m.screen.rowText(r));
  });
  RunResult r = runProgram(m);
  ASSERT_EQ(rows.size(), 25u) << r.why;
  EXPECT_EQ(rows[1].substr(0, 44), std::string(30, ' ') + "EEPGM.EXE V1.0");
  EXPECT_EQ(rows[3], std::string(16, ' ') + "THE PROGRAMMING TOOL FOR THE MC68HC805B6" +
                         std::string(24, ' '));
  for (int i = 4; i < 23; ++i) EXPECT_EQ(rows[i].substr(0, 10), std::string(10, ' ')) << i;
  EXPECT_EQ(rows[24], "Press any key to continue" + std::string(55, ' '));
}

TEST(Shell, FileContentThatIsNoTextIsReadWithoutHarm) {
  TestMachine m;
  std::string big(3 << 20, 'x');
  std::string text = std::string("\0\x01\xff", 3) + "\r" + "wp=\x01\xfe\r" + "display=" + big +
                     "\n" + "subdir=" + std::string(1, '\0') + "Z\r\n";
  m.writeFile("config.KX", text);
  m.script.when(2, "EEPGM.EXE");
  m.script.key(" ");
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(m.state.settings.wp, "\x01\xfe");
  EXPECT_EQ(m.state.settings.subdir, std::string(1, '\0') + "Z");
  EXPECT_EQ(m.state.settings.display.substr(0, 8), "xxxxxxxx");
}

TEST(Shell, KeysOtherThanCommandsRedrawTheMenuAndOnlyF10AtTheQuitPromptEnds) {
  TestMachine m;
  m.writeFile("eepgm.hlp", kHelp);
  leaveHelp(m.script, "first run help");
  int draws = 0;
  auto count = [&] {
    ++draws;
    m.screen.locate(2, 1);
    m.screen.print("**");  // gone again when the menu is drawn anew
  };
  for (std::string k : {std::string("8"), std::string("x"), std::string("\x1b"), kF10,
                        key::extended(key::kPageUp), std::string("\r"), std::string("a")}) {
    m.script.when(2, "PROGRAMMING TOOL");
    m.script.check(count);
    m.script.key(k);
  }
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(draws, 7);
}

TEST(Shell, CommandLineTailWithAnS19OrHexBurnsWithoutTheConfiguration) {
  struct Case {
    std::string tail;
    bool burns;
  } cases[] = {{"PROG.S19", true}, {"A.S19X", true}, {"X.HEX Y", true},
               {"PROG.ASM", false}, {"PROG", false}};
  for (const auto& c : cases) {
    TestMachine m;
    m.writeFile("prog.s19", makeS19(0x0800, 4));
    if (!c.burns) quit(m.script);
    RunResult r = runProgram(m, c.tail);
    EXPECT_EQ(m.fileExists("config.KX"), !c.burns) << c.tail;
  }
}

TEST(Shell, HelpKeysShowTheirSectionsAndReturnToTheMainMenu) {
  TestMachine m;
  m.writeFile("eepgm.hlp", kHelp);
  leaveHelp(m.script, "first run help");
  m.script.when(20, kMenuPrompt);
  m.script.key("?");
  leaveHelp(m.script, "main menu help");
  m.script.when(20, kMenuPrompt);
  m.script.key("3");
  m.script.when(11, "Enter command, ? for help or Return to quit");
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(5), std::string(19, ' ') + "1 - Assemble program");
    EXPECT_EQ(m.screen.rowTrimmed(11),
              std::string(14, ' ') + "Enter command, ? for help or Return to quit");
  });
  m.script.key("?");
  leaveHelp(m.script, "assembling help");
  quit(m.script);  // the main menu, not the assemble menu, follows
  RunResult r = runProgram(m);
  EXPECT_TRUE(r.ended) << r.why << m.screenDump();
}

TEST(Shell, ConfigurationFileCaseAsksUntilANameIsGivenAndReadsIt) {
  TestMachine m;
  // A link into a folder that is not there: the file cannot be found nor
  // made.
  ASSERT_EQ(::symlink((m.root() + "/gone/config.KX").c_str(),
                      (m.root() + "/config.KX").c_str()),
            0);
  m.writeFile("other/my.cfg", "subdir=\\OTHER\\\r\n");
  // Written where the cursor stood, the top of the fresh screen.
  m.script.when(4, "          Enter new path_filename: ? ");
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(2), "          Configuration file not found");
  });
  m.script.key("\r");  // empty: asked again
  m.script.when(6, "          Enter new path_filename: ? ");
  for (char c : std::string("other/my.cfg\r")) m.script.key(std::string(1, c));
  m.script.when(2, "EEPGM.EXE");
  m.script.key(" ");
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_EQ(m.state.config_file, "other/my.cfg");
  EXPECT_EQ(m.readFile("other/my.cfg").substr(0, 16), "subdir=\\OTHER\\\r\n");
}

TEST(Shell, GeneralCaseNamesTheNumberTheModuleAndTheReasonAndEnds) {
  TestMachine m;
  std::filesystem::create_directory(m.root() + "/config.KX");
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(r.status, exit_status::kFatalError);
  std::string dump = m.screenDump();
  EXPECT_NE(dump.find("--->ERROR # 75 <---\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("|in module\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("config.KX"), std::string::npos) << dump;
}

TEST(Shell, AFailedWriteAtF10KeepsTheOldFileWhole) {
  TestMachine m;
  m.writeFile("config.KX", "wp=ed\r\nbr=1200,N,8,1\r\n");
  // Where the new file would be written first there is a folder.
  std::filesystem::create_directory(m.root() + "/config.KX.tmp" + std::to_string(::getpid()));
  m.script.when(2, "EEPGM.EXE");
  m.script.key(" ");
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(r.status, exit_status::kFatalError);
  EXPECT_EQ(m.readFile("config.KX"), "wp=ed\r\nbr=1200,N,8,1\r\n");
  EXPECT_NE(m.screenDump().find("|--->ERROR # 75 <---\n"), std::string::npos) << m.screenDump();
}

}  // namespace
}  // namespace eepgm::test
