// The program's start-up, main menu, configuration file and error handler,
// run whole on the test machine.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "shell/program.h"
#include "state/version.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

// Kept as a string because the script takes its keys as strings, so F10 can stand in one list with
// ordinary characters.
const std::string kF10 = key::extended(key::kF10);

// A help file with one line in each section the shell shows.
const char* kHelp =
    "0\r\n 1 first run help\r\n"
    "1\r\n 1 main menu help\r\n"
    "3\r\n 1 assembling help\r\n";

// As in the other scripted tests here, the script is queued in full first and plays only while
// runProgram() runs. Its lambdas capture locals by reference, so rows and m must outlive that
// call, and the order of the queued steps is the order in which the program meets them.
TEST(Shell, FirstRunCreatesTheFileShowsNoNoticeAndWritesSevenLinesAtF10) {
  TestMachine m;
  m.writeFile("eepgm.hlp", kHelp);
  std::vector<std::string> rows;
  m.script.check([&] { EXPECT_EQ(m.readFile("config.KX"), ""); });  // made empty at once
  leaveHelp(m.script, "first run help");
  m.script.when(20, kMainMenuPrompt);
  // The rows are copied while the menu stands, since the screen is blank once the program has
  // ended and nothing could be compared then.
  m.script.check([&] {
    for (int r = 1; r <= 25; ++r) rows.push_back(m.screen.rowText(r));
  });
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_EQ(r.status, exit_status::kOk);
  // An assertion that stops the test: if the script never reached the copying step, rows is empty
  // and the indexing below would run past its end.
  ASSERT_EQ(rows.size(), 25u);
  // The vector counts from 0 and the screen from 1, so rows[1] is screen row 2, and offset 13 is
  // column 14.
  EXPECT_EQ(rows[1].substr(13, 52), "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER");
  const std::string version_row = "V " + std::string(kProgramVersion) + " (COM1: simulated board)";
  EXPECT_EQ(rows[2].substr(21, version_row.size()), version_row);
  const char* entries[] = {"1 - Check programming board",          "2 - Dump memory",
                           "3 - Assemble program and burn EEPROM", "4 - Burn EEPROM",
                           "5 - Load and run program in RAM",      "6 - Terminal emulation",
                           "7 - Utilities and DOS window"};
  // The entries stand on every other row: i = 0 reads rows[4], screen row 5, and i = 6 reads
  // rows[16], screen row 17.
  for (int i = 0; i < 7; ++i) {
    std::string e = entries[i];
    EXPECT_EQ(rows[4 + 2 * i].substr(19, e.size()), e);
    EXPECT_EQ(rows[4 + 2 * i].substr(0, 19), std::string(19, ' '));
  }
  EXPECT_EQ(rows[19].substr(15, kMainMenuPrompt.size()), kMainMenuPrompt);
  // The full 80 columns are compared, 29 + 23 + 28, so a stray character on either side fails, as
  // would any folder name after the equals sign.
  EXPECT_EQ(rows[24], std::string(29, ' ') + "Current subdirectory = " + std::string(28, ' '));
  // With nothing set, each key is still written with an empty value, ended by CR LF.
  EXPECT_EQ(m.readFile("config.KX"),
            "subdir=\r\nlastused=\r\nwp=\r\ndisplay=\r\nassembler=\r\n"
            "help directory=\r\nbr=\r\n");
  EXPECT_EQ(m.screen.rowTrimmed(20), "");  // the screen is cleared at the end
}

// The input mixes lines that count with lines that must not. Upper-case SUBDIR, a blank before the
// equals sign and the unrelated line are ignored and vanish at the save. Of the two br lines the
// later wins, and the last line counts although it has no line end.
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
  // A file that holds settings brings up the notice first, unlike the empty file of a first run,
  // so a key is needed before the menu appears.
  m.script.when(2, "EEPGM.EXE V" + std::string(kProgramVersion));
  m.script.key(" ");
  m.script.when(25, "Current subdirectory = \\WORK\\");
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  // Only the text up to the equals sign is the key; the blank after it belongs to the value and
  // survives both reading and writing.
  EXPECT_EQ(m.state.settings.wp, " ed");
  // br came first in the input and comes last here: the order of the output does not follow the
  // order of the input.
  EXPECT_EQ(m.readFile("config.KX"),
            "subdir=\\WORK\\\r\nlastused=\r\nwp= ed\r\ndisplay=\r\nassembler=\r\n"
            "help directory=\\HELP\\\r\nbr=4800,N,8,1\r\n");
}

// A copy killed while it saved (F10) left its temporary file beside
// config.KX: the next start removes it, and only what no running copy can
// still be writing.
TEST(Shell, TheStartRemovesTheTemporaryFilesAKilledCopyLeft) {
  TestMachine m;
  m.writeFile("config.KX", "br=4800,N,8,1\r\n");
  // Just the first name is to be removed. The second will be locked, the third is recent, the
  // fourth has a seven-character ending instead of six, the fifth belongs to another base name and
  // the last lacks the leading dot.
  const std::vector<std::string> names = {".config.KX.aB3xZ9", ".config.KX.Qq0000",
                                          ".config.KX.fresh1", ".config.KX.toolong",
                                          ".other.KX.aB3xZ9",  "config.KX.tmp123"};
  for (const std::string& n : names) m.writeFile(n, "subdir=\r\n");
  // Written two minutes ago, but for the one just written.
  for (const std::string& n : names) {
    // This one keeps the time of its creation, so its age alone sets it apart from the file that
    // must go.
    if (n == ".config.KX.fresh1") continue;
    const std::string path = m.root() + "/" + n;
    // The first entry is the access time and the second the modification time; both are set 120
    // seconds back.
    struct timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // A copy that is writing this one holds its lock.
  const int writing = ::open((m.root() + "/.config.KX.Qq0000").c_str(), O_RDONLY);
  ASSERT_GE(writing, 0);
  // The lock belongs to this open descriptor, so it conflicts with any other opening of the file,
  // even one within the same process. The descriptor must stay open until runProgram() has
  // returned, because closing it would release the lock.
  ASSERT_EQ(::flock(writing, LOCK_EX), 0);
  m.script.when(2, "EEPGM.EXE V" + std::string(kProgramVersion));
  m.script.key(" ");
  m.script.when(20, kMainMenuPrompt);
  // Looking while the main menu stands, before F10 saves anything, shows that the removal belongs
  // to the start and not to the save.
  m.script.check([&] {
    EXPECT_FALSE(m.fileExists(".config.KX.aB3xZ9")) << "the stale one went at the start";
    for (const std::string& n : names) {
      if (n != ".config.KX.aB3xZ9") {
        EXPECT_TRUE(m.fileExists(n)) << n;
      }
    }
  });
  quit(m.script);
  RunResult r = runProgram(m);
  ::close(writing);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_NE(m.readFile("config.KX").find("br=4800,N,8,1\r\n"), std::string::npos)
      << "the settings read and written as ever: " << m.readFile("config.KX");
}

// The script ends with the notice still showing and presses no key, so the test does not demand
// that the program ended; r.why only helps to explain missing rows.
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
  const std::string notice = std::string(30, ' ') + "EEPGM.EXE V" + kProgramVersion;
  EXPECT_EQ(rows[1].substr(0, notice.size()), notice);
  // A whole row again: 16 blanks, 40 characters of title and 24 blanks make 80.
  EXPECT_EQ(rows[3], std::string(16, ' ') + "THE PROGRAMMING TOOL FOR THE MC68HC805B6" +
                         std::string(24, ' '));
  // Indices 4 to 22 are screen rows 5 to 23; just their first ten columns are checked for blanks.
  for (int i = 4; i < 23; ++i) EXPECT_EQ(rows[i].substr(0, 10), std::string(10, ' ')) << i;
  EXPECT_EQ(rows[24], "Press any key to continue" + std::string(55, ' '));
}

TEST(Shell, FileContentThatIsNoTextIsReadWithoutHarm) {
  TestMachine m;
  std::string big(3 << 20, 'x');
  // The explicit length 3 keeps the leading NUL, which would otherwise end the literal at once.
  // The lines end in turn with a lone CR, a lone LF and CR LF, and each must count as a line end
  // for the three settings to be found.
  std::string text = std::string("\0\x01\xff", 3) + "\r" + "wp=\x01\xfe\r" + "display=" + big +
                     "\n" + "subdir=" + std::string(1, '\0') + "Z\r\n";
  m.writeFile("config.KX", text);
  m.script.when(2, "EEPGM.EXE");
  m.script.key(" ");
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(m.state.settings.wp, "\x01\xfe");
  // The value is built with a counted NUL because a plain literal would compare as an empty
  // string.
  EXPECT_EQ(m.state.settings.subdir, std::string(1, '\0') + "Z");
  // Only the beginning of the 3 MiB value is checked, so the test does not say how much of it is
  // kept.
  EXPECT_EQ(m.state.settings.display.substr(0, 8), "xxxxxxxx");
}

// Each of the seven keys must lead back to the menu title, or the script stalls and the count
// falls short. F10 is the fourth, so PageUp follows a first F10 and must not end the program.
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

// The absence of config.KX is the sign that the tail went straight to burning, since a normal
// start creates that file. A.S19X and X.HEX Y show that the extension need not stand at the end of
// the tail.
TEST(Shell, CommandLineTailWithAnS19OrHexBurnsWithoutTheConfiguration) {
  struct Case {
    std::string tail;
    bool burns;
  } cases[] = {{"PROG.S19", true},
               {"A.S19X", true},
               {"X.HEX Y", true},
               {"PROG.ASM", false},
               {"PROG", false}};
  for (const auto& c : cases) {
    TestMachine m;
    m.writeFile("prog.s19", makeS19(0x0800, 4));
    // Only a normal start reaches the menu and needs to be told to quit; a burning run gets no
    // script at all.
    if (!c.burns) quit(m.script);
    RunResult r = runProgram(m, c.tail);
    EXPECT_EQ(m.fileExists("config.KX"), !c.burns) << c.tail;
  }
}

// The digits that head the sections in kHelp choose the text: 0 at the first run, 1 from the main
// menu and 3 from the assemble menu.
TEST(Shell, HelpKeysShowTheirSectionsAndReturnToTheMainMenu) {
  TestMachine m;
  m.writeFile("eepgm.hlp", kHelp);
  leaveHelp(m.script, "first run help");
  m.script.when(20, kMainMenuPrompt);
  m.script.key("?");
  leaveHelp(m.script, "main menu help");
  m.script.when(20, kMainMenuPrompt);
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

// The prompt moves from row 4 to row 6 after the empty answer, which is how the script tells the
// second question from the first.
TEST(Shell, ConfigurationFileCaseAsksUntilANameIsGivenAndReadsIt) {
  TestMachine m;
  // A link into a folder that is not there: the file cannot be found nor
  // made.
  ASSERT_EQ(::symlink((m.root() + "/gone/config.KX").c_str(), (m.root() + "/config.KX").c_str()),
            0);
  m.writeFile("other/my.cfg", "subdir=\\OTHER\\\r\n");
  // Written where the cursor stood, the top of the fresh screen.
  m.script.when(4, "          Enter new path_filename: ? ");
  m.script.check(
      [&] { EXPECT_EQ(m.screen.rowTrimmed(2), "          Configuration file not found"); });
  m.script.key("\r");  // empty: asked again
  m.script.when(6, "          Enter new path_filename: ? ");
  for (char c : std::string("other/my.cfg\r")) m.script.key(std::string(1, c));
  // The newly named file holds a setting, so the notice appears just as it does for a config.KX
  // with settings.
  m.script.when(2, "EEPGM.EXE");
  m.script.key(" ");
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_EQ(m.state.config_file, "other/my.cfg");
  // The first 16 characters are the whole subdir line with its CR LF. The path typed at the prompt
  // is thus also the one used for saving.
  EXPECT_EQ(m.readFile("other/my.cfg").substr(0, 16), "subdir=\\OTHER\\\r\n");
}

// A folder in the place of the file leads to the error screen, not to the question for another
// name. No script is needed, as the program ends by itself.
TEST(Shell, GeneralCaseNamesTheNumberTheModuleAndTheReasonAndEnds) {
  TestMachine m;
  std::filesystem::create_directory(m.root() + "/config.KX");
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(r.status, exit_status::kFatalError);
  std::string dump = m.screenDump();
  EXPECT_NE(dump.find("--->ERROR # 75 <---\n"), std::string::npos) << dump;
  // The line break straight after the word shows that nothing follows it on that row.
  EXPECT_NE(dump.find("|in module\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("config.KX"), std::string::npos) << dump;
}

// Past the start-up notice of a configuration file with settings.
void start(Script& s) {
  // This needs a config.KX with at least one setting; with an empty file the notice does not come
  // and the script would wait in vain.
  s.when(25, "Press any key to continue");
  s.key(" ");
}

// Menu 7, option 6: a change of this run that config.KX must keep.
void setAssembler(Script& s, const std::string& value) {
  // Starts at the main menu and, through the Return at the end, leaves the program there again, so
  // quit() or another menu choice can follow directly.
  s.when(20, kMainMenuPrompt);
  s.key("7");
  s.when(18, "Enter command, ? for help, or Return to quit:");
  s.key("6");
  s.when(10, "    Enter new [path]assembler");
  typeLine(s, value);
  s.when(18, "Enter command, ? for help, or Return to quit:");
  s.key("\r");
}

TEST(Shell, SettingsAreWrittenInTheStartFolderWhateverFolderACdLeft) {
  // The editor launch changes to the editor's folder first, and afterwards
  // to the data folder, or back to the start folder when there is none.
  for (std::string subdir : {"", "\\WORK\\"}) {
    SCOPED_TRACE("subdir=" + subdir);
    TestMachine m;
    m.writeFile("ED/ed", "");
    m.writeFile("WORK/x", "");
    m.writeFile("config.KX", "subdir=" + subdir + "\r\nwp=\\ED\\ed\r\n");
    start(m.script);
    m.script.when(20, kMainMenuPrompt);
    m.script.key("7");
    m.script.when(18, "Enter command, ? for help, or Return to quit:");
    m.script.key("2");
    m.script.when(25, "Press any key to continue");
    // Confirms the starting point of the test: without the move to WORK the second run would prove
    // nothing.
    m.script.check(
        [&] { EXPECT_EQ(m.files->cwd(), subdir.empty() ? m.root() : m.root() + "/WORK"); });
    m.script.key(" ");
    setAssembler(m.script, "asm2");
    quit(m.script);
    RunResult r = runProgram(m);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_EQ(r.status, exit_status::kOk);
    EXPECT_NE(m.readFile("config.KX").find("assembler=asm2\r\n"), std::string::npos)
        << m.readFile("config.KX");
    // Finding the change in the start folder is not enough; no second copy may be left in the
    // folders visited on the way.
    EXPECT_FALSE(m.fileExists("ED/config.KX"));
    EXPECT_FALSE(m.fileExists("WORK/config.KX"));
  }
}

TEST(Shell, AFileChangedByAnotherCopyIsOverwrittenOnlyWhenTheUserSaysSo) {
  const std::string theirs = "wp=theirs\r\n";
  // The letter o overwrites the other program's file, while x stands for a key that leaves it
  // alone. Either way the program ends with the ordinary status.
  for (std::string answer : {"o", "x"}) {
    SCOPED_TRACE("answer " + answer);
    TestMachine m;
    m.writeFile("config.KX", "wp=ed\r\n");
    start(m.script);
    // The change must come before the foreign write queued next: the program has then read wp=ed
    // and has something of its own to save when the file turns out different at F10.
    setAssembler(m.script, "asm2");
    // The other copy leaves first.
    m.script.check([&] { m.writeFile("config.KX", theirs); });
    quit(m.script);
    m.script.when(8, "     config.KX has been changed by another program since this one read it.");
    m.script.key(answer);
    RunResult r = runProgram(m);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_EQ(r.status, exit_status::kOk);
    if (answer == "o")
      EXPECT_NE(m.readFile("config.KX").find("assembler=asm2\r\n"), std::string::npos);
    else
      EXPECT_EQ(m.readFile("config.KX"), theirs);
  }
}

TEST(Shell, AFailedWriteAtF10IsReportedAndTheMenuFollows) {
  namespace fs = std::filesystem;
  const std::string old = "wp=ed\r\nbr=1200,N,8,1\r\n";
  // The first round repairs the cause and saves with a second F10; the other presses F10 at the
  // report itself, which gives up the save.
  for (bool mend : {true, false}) {
    SCOPED_TRACE(mend ? "mended, then F10 again" : "F10 at the report");
    TestMachine m;
    m.writeFile("config.KX", old);
    start(m.script);
    setAssembler(m.script, "asm2");
    // Where the file was there is now a folder: no file can replace it.
    m.script.check([&] {
      // The file has to go first, because a folder cannot be created under a name that a file
      // still holds.
      fs::remove(m.root() + "/config.KX");
      fs::create_directory(m.root() + "/config.KX");
    });
    quit(m.script);
    m.script.when(8, "     The settings could not be saved in config.KX:");
    m.script.check([&] {
      EXPECT_EQ(m.screen.rowTrimmed(9), "     " + m.root() + "/config.KX: not a regular file");
    });
    if (mend) {
      m.script.key(" ");
      m.script.check([&] {
        // The empty folder is removed and the very content read at the start is put back; the
        // script expects no question about a changed file after that.
        fs::remove(m.root() + "/config.KX");
        m.writeFile("config.KX", old);
      });
      quit(m.script);
    } else {
      m.script.key(kF10);
    }
    RunResult r = runProgram(m);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    if (mend) {
      EXPECT_EQ(r.status, exit_status::kOk);
      EXPECT_NE(m.readFile("config.KX").find("assembler=asm2\r\n"), std::string::npos);
    } else {
      // Leaving without a save has its own status, so a caller can tell lost settings from a
      // normal end, and the folder is left as it was.
      EXPECT_EQ(r.status, exit_status::kNotSaved);
      EXPECT_TRUE(fs::is_directory(m.root() + "/config.KX"));
    }
  }
}

// Each case changes the assembler setting, provokes one failure, checks the report and then quits
// normally. That the change reaches config.KX shows that the failure neither ended the program nor
// lost its settings.
TEST(Shell, AFileOrFolderThatCannotBeOpenedIsReportedAndTheMenuFollows) {
  struct Case {
    const char* what;
    std::string config;  // after "wp=ed"
    std::vector<std::string> keys;
    std::string first, second;  // the report's first two rows, trimmed
    bool needs_non_root = false;
  };
  // Stands for the test machine's folder, which differs from case to case and is not yet known
  // when the table is built; rooted() puts the real path in.
  const std::string root_marker = "<root>";
  const Case cases[] = {
      {"the board check without its test program",
       "",
       {"1"},
       "File not found: KXTEST.s19",
       "KXTEST.s19: No such file or directory"},
      {"a data folder that does not exist",
       "subdir=\\NOWHERE\\\r\n",
       {"5", "prog\r"},
       "the data folder <root>/NOWHERE/: no such folder",
       "In module assemble"},
      {"a folder chosen as the file",
       "",
       {"5", "dir.s19\r"},
       "Cannot open dir.s19",
       "<root>/dir.s19: is a folder"},
      {"a help folder that does not exist",
       "help directory=\\NOWHERE\\\r\n",
       {"?"},
       "Cannot open \\NOWHERE\\eepgm.hlp",
       "<root>/NOWHERE: No such file or directory"},
      {"a file that may not be read",
       "",
       {"5", "locked.s19\r"},
       "Cannot open locked.s19",
       "<root>/locked.s19: Permission denied",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Permission bits do not stop the superuser from reading, so the expected refusal would not
    // occur and the case is passed over.
    if (c.needs_non_root && ::geteuid() == 0) {
      std::printf("SKIP %s: the superuser reads every file\n", c.what);
      continue;
    }
    TestMachine m;
    m.writeFile("config.KX", "wp=ed\r\n" + c.config);
    std::filesystem::create_directory(m.root() + "/dir.s19");
    m.writeFile("locked.s19", "S9030000FC\r\n");
    ::chmod((m.root() + "/locked.s19").c_str(), 0);
    auto rooted = [&](std::string text) {
      // Replaces each marker until none is found, which ends only because the root path does not
      // itself contain the marker.
      for (std::size_t at; (at = text.find(root_marker)) != std::string::npos;)
        text.replace(at, root_marker.size(), m.root());
      return text;
    };
    start(m.script);
    setAssembler(m.script, "asm2");
    m.script.when(20, kMainMenuPrompt);
    for (const std::string& k : c.keys) {
      // An entry longer than one character is a file name with its Return, such as prog and CR,
      // and must wait for the prompt; a single character is a menu key.
      if (k.size() > 1) {
        m.script.when(10, "    Enter new file name");
        for (char ch : k) m.script.key(key::plain(ch));
      } else {
        m.script.key(k);
      }
    }
    m.script.when(25, "Press any key to continue");
    m.script.check([&] {
      std::string dump = m.screenDump();
      // The bar opens a row in the dump and the line break closes it, so the first line must fill
      // its row exactly, after ten blanks.
      EXPECT_NE(dump.find("|          " + rooted(c.first) + "\n"), std::string::npos) << dump;
      // A second line that begins with the marker is matched as a whole row. Any other is matched
      // only up to the row's end, so text may precede it, as with the system's message after a
      // path.
      EXPECT_NE(
          dump.find(c.second.rfind(root_marker, 0) == 0 ? "|          " + rooted(c.second) + "\n"
                                                        : c.second + "\n"),
          std::string::npos)
          << dump;
    });
    m.script.key(" ");
    quit(m.script);
    RunResult r = runProgram(m);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_EQ(r.status, exit_status::kOk);
    EXPECT_NE(m.readFile("config.KX").find("assembler=asm2\r\n"), std::string::npos)
        << m.readFile("config.KX");
  }
}

}  // namespace
}  // namespace eepgm::test
