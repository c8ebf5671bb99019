// The file burnt is the file named, and a file that is no file is refused:
// the whole program on real files of a scratch folder (case variants, a
// FIFO, a relative data folder), each case ending at the menu with the
// run's settings saved at F10.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/keys.h"
#include "shell/program.h"
#include "state/version.h"
#include "support/scenario.h"
#include "tools/file_chooser.h"

namespace eepgm::test {
namespace {

// F10 as the script has to send it, the extended form of the key. The test with a FIFO for a
// configuration file sends it by hand, because there one F10 does not end the run.
const std::string kF10 = key::extended(key::kF10);

// A configuration with a setting, so that the start-up notice comes first.
void startWithSettings(TestMachine& m, const std::string& config = "wp=ed\r\n") {
  // The file has to be there before the run starts, and this has to be called before the test
  // queues its own steps: the script plays them in order, and the notice is the first screen that
  // waits for a key.
  m.writeFile("config.KX", config);
  m.script.when(2, "EEPGM.EXE V" + std::string(kProgramVersion));
  m.script.key(" ");
}

// The whole screen as one text, for finding a report wherever it stands.
std::string shown(const TestMachine& m) {
  std::string all;
  // Rows are joined by a line feed, so a search finds only text that stands within one row. A
  // report long enough to wrap can be looked for only up to the end of its row.
  for (int r = 1; r <= Screen::kRows; ++r) all += m.screen.rowTrimmed(r) + "\n";
  return all;
}

TEST(FilesNamed, TheCommandLineBurnsTheNameAsTyped) {
  // The tail came in capitals and PROG.S19 was burnt for "prog.s19".
  struct Case {
    const char* typed;
    uint8_t first_byte;
  };
  // The first two names exist exactly as typed, and each must win over the other spelling.
  // Only.S19 exists in no such spelling, but just one file, only.s19, matches it when case is
  // ignored, so 0x77 is burnt. Each file starts with a byte of its own, so the one cell at $0800
  // tells which file was taken.
  for (const Case& c : {Case{"prog.s19", 0x11}, Case{"PROG.S19", 0x55}, Case{"Only.S19", 0x77}}) {
    SCOPED_TRACE(c.typed);
    TestMachine m;
    m.writeFile("prog.s19", makeS19(0x0800, 4, 0x11));
    m.writeFile("PROG.S19", makeS19(0x0800, 4, 0x55));
    m.writeFile("only.s19", makeS19(0x0800, 4, 0x77));
    // A burn from the command line that succeeds stops twice at this prompt, and each stop needs a
    // key of its own.
    for (int i = 0; i < 2; ++i) {
      m.script.when(25, "Press any key to continue");
      m.script.key(" ");
    }
    RunResult r = runProgram(m, c.typed);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_EQ(r.status, exit_status::kOk) << m.screenDump();
    EXPECT_EQ(m.board->peek(0x0800), c.first_byte);
  }
}

TEST(FilesNamed, ANameThatMatchesSeveralFilesIsAChoiceForTheUser) {
  TestMachine m;
  m.writeFile("prog.s19", makeS19(0x0800, 4, 0x11));
  m.writeFile("PROG.S19", makeS19(0x0800, 4, 0x55));
  std::string report;
  m.script.when(25, "Press any key to continue");
  // The screen is copied before the key is sent, since the key lets the program go on and the
  // report may be gone by the end of the run.
  m.script.check([&] { report = shown(m); });
  m.script.key(" ");
  RunResult r = runProgram(m, "Prog.s19");
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(r.status, exit_status::kBurnFailed);
  EXPECT_NE(report.find("more than one name matches (PROG.S19,"), std::string::npos) << report;
  // Nothing at all was sent: the name is refused before the chip is spoken to, so neither file can
  // be burnt in part.
  EXPECT_EQ(m.board->wireFromPc(), "");

  // At the menu, command 4 reports the same and the menu comes back.
  TestMachine menu;
  // The files can be empty, since the choice between the names fails before their contents matter.
  menu.writeFile("prog.s19", "");
  menu.writeFile("PROG.S19", "");
  startWithSettings(menu);
  menu.script.when(20, kMainMenuPrompt);
  menu.script.key("4");
  menu.script.when(10, "Enter new file name");
  // Typed without an extension: the name is still matched against the two .s19 files. What the
  // settings keep as lastused is the name as typed, "Prog", although nothing was burnt.
  typeLine(menu.script, "Prog");
  menu.script.when(25, "Press any key to continue");
  menu.script.check([&] { report = shown(menu); });
  menu.script.key(" ");
  quit(menu.script);
  r = runProgram(menu);
  ASSERT_TRUE(r.ended) << r.why << menu.screenDump();
  EXPECT_EQ(r.status, exit_status::kOk);
  EXPECT_NE(report.find("more than one name matches (PROG.S19,"), std::string::npos) << report;
  EXPECT_NE(menu.readFile("config.KX").find("lastused=Prog\r\n"), std::string::npos);
}

TEST(FilesNamed, AFifoOrADeviceChosenToBurnOrLoadIsRefusedAndTheMenuComesBack) {
  // Each blocked for ever in open() or read.
  for (const char* command : {"4", "5"}) {
    SCOPED_TRACE(command);
    TestMachine m;
    ASSERT_EQ(::mkfifo((m.root() + "/pipe.s19").c_str(), 0600), 0);
    // A link, not a device of its own: the report must name the link and yet say what it leads to,
    // so the kind of file is judged after following it. Reading /dev/zero would never come to an
    // end.
    ASSERT_EQ(::symlink("/dev/zero", (m.root() + "/zero.s19").c_str()), 0);
    startWithSettings(m);
    std::string reports;
    // Both names go through one run, so the second round also shows that the menu still takes
    // commands after the first refusal. The two screens are gathered in one text and searched
    // after the run.
    for (const char* name : {"pipe", "zero"}) {
      m.script.when(20, kMainMenuPrompt);
      m.script.key(command);
      m.script.when(10, "Enter new file name");
      typeLine(m.script, std::string(name) + ".s19");
      m.script.when(25, "Press any key to continue");
      m.script.check([&] { reports += shown(m); });
      m.script.key(" ");
    }
    quit(m.script);
    RunResult r = runProgram(m);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_EQ(r.status, exit_status::kOk);
    EXPECT_NE(reports.find("pipe.s19: is a FIFO, not a file that can be"), std::string::npos)
        << reports;
    EXPECT_NE(reports.find("zero.s19: is a character device"), std::string::npos) << reports;
    EXPECT_EQ(m.board->wireFromPc(), "");
    // The whole file is compared: lastused is the second name, refused or not, and the setting the
    // run started with, wp=ed, has survived.
    EXPECT_EQ(m.readFile("config.KX"),
              "subdir=\r\nlastused=zero.s19\r\nwp=ed\r\ndisplay=\r\nassembler=\r\n"
              "help directory=\r\nbr=\r\n");
  }
}

TEST(FilesNamed, AConfigurationFileThatIsAFifoIsRefusedAndTheRunGoesOn) {
  TestMachine m;
  ASSERT_EQ(::mkfifo((m.root() + "/config.KX").c_str(), 0600), 0);
  std::string report;
  m.script.when(25, "Press any key to continue");
  m.script.check([&] { report = shown(m); });
  m.script.key(" ");
  m.script.when(20, kMainMenuPrompt);
  // Changes the assembler in the settings menu, so that the run holds a setting that is in no file
  // when F10 comes.
  m.script.key("7");
  m.script.when(18, "Enter command, ? for help, or Return to quit:");
  m.script.key("6");
  m.script.when(10, "Enter new [path]assembler");
  typeLine(m.script, "eepgm-asm");
  m.script.when(18, "Enter command, ? for help, or Return to quit:");
  m.script.key("\r");
  quit(m.script);
  // The FIFO is not the program's to replace: F10 says the settings cannot
  // be saved there, and a second F10 leaves without them.
  std::string save_report;
  // These steps follow those of quit(), whose F10 is the one that brings up this report; the F10
  // queued below is the second.
  m.script.when(8, "     The settings could not be saved in config.KX:");
  m.script.check([&] { save_report = shown(m); });
  m.script.key(kF10);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_EQ(r.status, exit_status::kNotSaved);
  EXPECT_NE(report.find("config.KX: is a FIFO"), std::string::npos) << report;
  EXPECT_NE(save_report.find("config.KX: not a regular file"), std::string::npos) << save_report;
  struct stat st;
  // lstat() looks at the name itself and, unlike open(), cannot block on a FIFO without a writer.
  // A save that put a regular file in its place would show here.
  ASSERT_EQ(::lstat((m.root() + "/config.KX").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is left as it was";
}

TEST(FilesNamed, TheChosenNameIsTheFileInTheDataFolderTheScreenNames) {
  // "sub\prog" typed at command 4 burnt ./prog.s19 while the screen said
  // "Current file in use is: sub\prog"; a relative data folder followed
  // whatever folder a "cd" had left the program in.
  struct Case {
    const char* what;
    const char* command;
    const char* subdir;  // in config.KX
    const char* typed;
    const char* shown;  // row 8 of the chooser, after the choice
  };
  // The typed name or, on Return, subdir and lastused together must lead to sub/prog.s19 under the
  // machine's root. Return with "sub\" and "prog" gives "sub\prog"; with "\sub" or "/sub" a
  // separator is missing and has to be supplied. Slashes and backslashes must reach the same file.
  const Case cases[] = {
      {"typed with its folder", "4", "", "sub\\prog", "sub\\prog"},
      {"Return, relative data folder", "4", "sub\\", "", "sub\\prog"},
      {"Return, data folder without separator", "4", "\\sub", "", "\\sub\\prog"},
      {"Return, data folder in slashes", "4", "/sub", "", "/sub/prog"},
      {"typed with slashes", "4", "", "sub/prog", "sub/prog"},
      {"command 5, relative data folder", "5", "sub\\", "", "sub\\prog"},
      {"command 5, typed with its folder", "5", "", "sub\\prog.s19", "sub\\prog.s19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine m;
    const bool burn = c.command[0] == '4';
    // Command 4 burns, so its file lies at $0800 where peek() can read it back; command 5 loads a
    // program at $0100 and is judged by the bytes sent.
    const unsigned address = burn ? 0x0800 : 0x0100;
    m.writeFile("sub/prog.s19", makeS19(address, 4, 0x55));
    m.writeFile("prog.s19", makeS19(address, 4, 0x11));                // beside the program
    // The first byte tells the folders apart: 0x55 is the right file, 0x11 means the folder was
    // dropped from the name, 0x22 that the name was taken from the folder the program had been
    // moved to.
    m.writeFile("elsewhere/sub/prog.s19", makeS19(address, 4, 0x22));  // where a cd went
    startWithSettings(m, std::string("subdir=") + c.subdir + "\r\nlastused=prog\r\n");
    m.script.when(20, kMainMenuPrompt);
    // An editor or a DOS window moved the program before this command.
    m.script.check([&] { m.files->changeDir("\\elsewhere"); });
    m.script.key(c.command);
    m.script.when(10, "Enter new file name");
    typeLine(m.script, c.typed);
    // Only the burn stops for a key when it is done; after a load the script expects the menu
    // straight away.
    if (burn) {
      m.script.when(0, "Programming complete");
      m.script.when(25, "Press any key to continue");
      m.script.key(" ");
    }
    quit(m.script);
    RunResult r = runProgram(m);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_EQ(r.status, exit_status::kOk);
    // The settings go to the start folder's config.KX, not the data folder's.
    EXPECT_NE(m.readFile("config.KX").find("wp=\r\n"), std::string::npos);
    EXPECT_FALSE(m.fileExists("sub/config.KX"));
    if (burn) {
      EXPECT_EQ(m.board->peek(0x0800), 0x55);
    } else {
      // The third byte sent is the first one of the file's data. The size is asserted first,
      // because indexing a shorter string would be out of range.
      ASSERT_GE(m.board->wireFromPc().size(), 3u);
      EXPECT_EQ(static_cast<uint8_t>(m.board->wireFromPc()[2]), 0x55);
    }
  }
}

TEST(FilesNamed, TheChooserShowsTheDataFolderAndTheNameAsOne) {
  for (const char* subdir : {"\\sub", "/sub", "\\sub\\"}) {
    TestMachine m;
    m.state.settings.subdir = subdir;
    m.state.settings.lastused = "prog";
    m.script.when(10, "Enter new file name");
    m.script.check([&] {
      std::string want = std::string("    Current file in use is: ") + subdir;
      // A subdir that ends in 'b' has no separator at its end, so one is added, of the kind the
      // subdir begins with: "\sub" becomes "\sub\prog" and "/sub" becomes "/sub/prog", while
      // "\sub\" already has its own and gets no second one.
      if (want.back() == 'b') want += subdir[0];
      EXPECT_EQ(m.screen.rowTrimmed(8), want + "prog");
    });
    m.script.key("\x1b");
    // Runs the chooser alone on the state set above, without a menu or a configuration file; ESC
    // leaves it once the row has been checked.
    RunResult r = runRoutine(m, [](Platform& pf, State& st) {
      fileChooser(consoleOf(pf), pf.files, pf.commands, st, ".s19");
    });
    EXPECT_TRUE(r.ended) << r.why;
  }
}

TEST(FilesNamed, TheHelpFileIsFoundAfterTheProgramMovedToTheDataFolder) {
  // With no help folder set, eepgm.hlp is the start folder's file.
  TestMachine m;
  m.writeFile("eepgm.hlp", "1\r\n 1 main menu help\r\n");
  m.writeFile("sub/prog.s19", makeS19(0x0800, 4, 0x55));
  startWithSettings(m, "subdir=sub\\\r\nlastused=prog\r\n");
  m.script.when(20, kMainMenuPrompt);
  m.script.key("4");
  m.script.when(10, "Enter new file name");
  // Return keeps lastused, so the burn takes sub/prog.s19. Only after that is help asked for, when
  // the data folder has been in use.
  m.script.key("\r");
  m.script.when(0, "Programming complete");
  m.script.when(25, "Press any key to continue");
  m.script.key(" ");
  m.script.when(20, kMainMenuPrompt);
  m.script.key("?");
  m.script.when(0, " 1 main menu help");
  m.script.when(25, "Press any key to quit Help");
  m.script.key(" ");
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_EQ(m.board->peek(0x0800), 0x55);
  EXPECT_FALSE(m.fileExists("sub/eepgm.hlp"));
}

TEST(FilesNamed, AssembleAndBurnTakeTheSourceAndItsS19FromTheDataFolder) {
  TestMachine m;
  m.writeFile("work/prog.asm", "");
  m.writeFile("prog.s19", makeS19(0x0800, 4, 0x11));
  m.writeFile("elsewhere/prog.s19", makeS19(0x0800, 4, 0x22));
  std::string source_path;
  // The assembler writes its S-record file beside the source it was given.
  m.commands->on_shell = [&](const std::string&, const std::string& shell) {
    // Takes the text between the first two single quotes of the shell command as the source. From
    // ROOT/work/prog.asm it makes ROOT/work/prog.s19, then cuts off ROOT and the slash after it,
    // which leaves work/prog.s19, since writeFile() wants a name relative to the root.
    std::size_t a = shell.find('\'');
    source_path = shell.substr(a + 1, shell.find('\'', a + 1) - a - 1);
    std::string s19 = source_path.substr(0, source_path.rfind('.')) + ".s19";
    std::string rel = s19.substr(m.root().size() + 1);
    m.writeFile(rel, makeS19(0x0800, 4, 0x55));
  };
  startWithSettings(m, "subdir=work\\\r\nlastused=prog\r\nassembler=asm\r\n");
  m.script.when(20, kMainMenuPrompt);
  m.script.check([&] { m.files->changeDir("\\elsewhere"); });
  m.script.key("3");
  m.script.when(11, "Enter command, ? for help or Return to quit");
  m.script.key("2");
  m.script.when(10, "Enter new file name");
  m.script.key("\r");
  m.script.when(8, "Press any key to display assembly listing, or ESC to quit");
  // ESC here skips only the listing. The next question stands on the same row, so the script tells
  // the two apart by their text.
  m.script.key(key::plain(key::kEsc));
  m.script.when(8, "Press any key to program device, or ESC to quit");
  m.script.key(" ");
  m.script.when(0, "Programming complete");
  m.script.when(25, "Press any key to continue");
  m.script.key(" ");
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  // The assembler is given the full path, so it finds the source whatever folder the program is in
  // at that moment.
  EXPECT_EQ(source_path, m.root() + "/work/prog.asm");
  EXPECT_EQ(m.board->peek(0x0800), 0x55);
}

TEST(FilesNamed, TheBoardCheckTakesTheDataFoldersTestProgramElseTheOneBesideTheProgram) {
  for (bool in_data_folder : {true, false}) {
    SCOPED_TRACE(in_data_folder ? "in the data folder" : "beside the program");
    TestMachine m;
    m.writeFile("KXTEST.s19", makeS19(0x0100, 4, 0x11));
    if (in_data_folder) m.writeFile("sub/KXTEST.s19", makeS19(0x0100, 4, 0x55));
    m.writeFile("elsewhere/KXTEST.s19", makeS19(0x0100, 4, 0x22));
    startWithSettings(m, "subdir=sub\\\r\n");
    // Makes sure the data folder exists in both rounds; in the second it holds no KXTEST.s19,
    // which is the case that must fall back to the one beside the program.
    m.writeFile("sub/x", "");
    m.script.when(20, kMainMenuPrompt);
    m.script.check([&] { m.files->changeDir("\\elsewhere"); });
    m.script.key("1");
    m.script.when(25, "Press any key to continue");
    m.script.key(" ");
    quit(m.script);
    RunResult r = runProgram(m);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    ASSERT_GE(m.board->wireFromPc().size(), 3u);
    // 0x22 in either round would mean that the current folder was searched, after the script had
    // moved it to elsewhere.
    EXPECT_EQ(static_cast<uint8_t>(m.board->wireFromPc()[2]), in_data_folder ? 0x55 : 0x11);
  }
}

}  // namespace
}  // namespace eepgm::test
