// The assembler run (the command lines it builds, the listing prompt, the
// display program) and the listing browser (pages, prompts, the way back),
// run on the test machine with the recording command runner.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/commands.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "shell/program.h"
#include "support/scenario.h"
#include "tools/assembler_run.h"
#include "tools/listing_browser.h"

namespace eepgm::test {
namespace {

using Lines = std::vector<std::string>;

const std::string kEsc = "\x1b";
const std::string kPageUp = key::extended(key::kPageUp);
const std::string kListingPrompt = "Press any key to display assembly listing, or ESC to quit";
const std::string kPagePrompt = "Press any key to continue or ESC to quit";
const std::string kEndPrompt = "Press any key to continue or Page Up to display again from start";

// The routines on the test machine's parts.
void assemble(Platform& pf, State& st) { assemblerRun(consoleOf(pf), pf.files, pf.commands, st); }
void browse(Platform& pf, State& st) { listingBrowser(consoleOf(pf), pf.files, st); }
void goHome(Platform& pf, State& st) {
  returnToDataDirectory(pf.screen, pf.files, pf.commands, st.settings.subdir);
}

// The file chooser takes `lastused` on Return.
void chooseLastUsed(Script& s) {
  s.when(10, "Enter new file name");
  s.key("\r");
}

// Lines "line 1" to "line n" as a listing file.
std::string numberedLines(int n, int from = 1) {
  std::string text;
  for (int i = from; i < from + n; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// A callback stands in for the assembler and writes the listing, so the run can go through the
// prompt and the built-in browser to its end. No display program is set here; the browser takes
// over for that reason.
TEST(AssemblerRun, RunsTheAssemblerOnTheChosenFileIntoListAndShowsTheBrowser) {
  TestMachine m;
  m.state.settings.assembler = "C:\\TOOLS\\ASM.EXE";
  m.state.settings.lastused = "prog";
  m.commands->on_shell = [&](const std::string& dos, const std::string&) {
    // The listing appears when a command redirects into list, as the assembler's does. Without
    // this file the browser would throw file not found instead of showing a page.
    if (dos.find(" >list") != std::string::npos) m.writeFile("list", "  0800 A6 7D\r\n");
  };
  chooseLastUsed(m.script);
  m.script.when(8, kListingPrompt);
  m.script.check([&] { EXPECT_EQ(m.screen.rowTrimmed(8), "    " + kListingPrompt); });
  m.script.key(key::extended(key::kF10));  // any key, an extended one too
  m.script.when(25, kEndPrompt);
  m.script.check([&] {
    // One listing line fills row 1, an empty line follows on row 2, and the end mark stands on row
    // 3.
    EXPECT_EQ(m.screen.rowTrimmed(1), "  0800 A6 7D");
    EXPECT_EQ(m.screen.rowTrimmed(3), "End of file");
  });
  m.script.key(kEsc);
  RunResult r = runRoutine(m, assemble);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  // The setting holds "prog" without an extension; the run adds .asm for the command line and for
  // curfile.
  EXPECT_EQ(m.commands->history(), Lines{"C:\\TOOLS\\ASM.EXE prog.asm >list"});
  EXPECT_EQ(m.state.curfile, "prog.asm");
  EXPECT_EQ(m.state.modname, "browse");
  EXPECT_EQ(m.files->openCount(), 0u);
}

// The name holds an apostrophe, a semicolon and blanks, each of which a shell would act on if it
// were bare. The history keeps the line as the program words it, while shell_texts holds what the
// shell gets: the name as a quoted host path, with the assembler setting left unquoted so that its
// -l stays a separate option.
TEST(AssemblerRun, TheFileNameReachesTheShellAsOneQuotedArgument) {
  TestMachine m;
  m.state.settings.assembler = "asm -l";
  m.state.settings.lastused = "it's;rm -rf x.asm";
  chooseLastUsed(m.script);
  m.script.when(8, kListingPrompt);
  m.script.key(kEsc);
  RunResult r = runRoutine(m, assemble);
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(m.commands->history(), Lines{"asm -l it's;rm -rf x.asm >list"});
  EXPECT_EQ(m.commands->shell_texts,
            Lines{"asm -l " + shellQuote(m.root() + "/it's;rm -rf x.asm") + " >list"});
}

// A failing assembler's words are on the terminal it ran on: they are held
// there with a pause of its own (one key), and then the run goes on.
TEST(AssemblerRun, AFailingAssemblerIsHeldOnTheTerminalThenTheListingPromptFollows) {
  TestMachine m;
  m.state.settings.assembler = "asm";
  m.state.settings.lastused = "prog.asm";
  // The status is looked up by the whole command line, so this key must match the line built from
  // the two settings above, or the assembler would count as successful and no pause would come.
  m.commands->exit_status["asm prog.asm >list"] = 2;
  chooseLastUsed(m.script);
  // There is no wait before this key, because the pause is on the terminal and puts no text on the
  // simulated screen to wait for.
  m.script.key(" ");  // the pause's key
  m.script.when(8, kListingPrompt);
  m.script.key(kEsc);
  RunResult r = runRoutine(m, assemble);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_EQ(m.commands->pauses, 1);
}

// Escape means two different things here. In the chooser it gives up before any command is run; at
// the listing prompt the assembler has already run, so its command is in the history and just the
// display is skipped.
TEST(AssemblerRun, EscapeInTheChooserOrAtTheListingPromptEndsTheRun) {
  {
    TestMachine m;
    m.script.when(10, "Enter new file name");
    m.script.key(kEsc);
    RunResult r = runRoutine(m, assemble);
    ASSERT_TRUE(r.ended) << r.why;
    EXPECT_TRUE(m.state.gaveUp());
    EXPECT_TRUE(m.commands->history().empty());
  }
  {
    TestMachine m;
    m.state.settings.lastused = "prog";
    // With a display program set, going on past the prompt would add its command to the history.
    // The single entry expected below shows that Escape stopped the run first.
    m.state.settings.display = "view";
    m.state.settings.assembler = "asm";
    chooseLastUsed(m.script);
    m.script.when(8, kListingPrompt);
    m.script.key(kEsc);
    RunResult r = runRoutine(m, assemble);
    ASSERT_TRUE(r.ended) << r.why;
    EXPECT_EQ(m.state.curfile, "prog.asm");  // not the give-up
    EXPECT_EQ(m.commands->history(), Lines{"asm prog.asm >list"});
  }
}

// A setting of blanks counts as empty too. The notice replaces the run, the give-up state tells
// the caller to stop, and the chosen file remains in lastused, so that the user can set an
// assembler and try again with Return.
TEST(AssemblerRun, AnEmptyAssemblerSettingRunsNothingAndSaysWhereToSetOne) {
  // The line would have been " prog.asm >list": the source run as a program.
  for (const char* assembler : {"", "   "}) {
    TestMachine m;
    m.state.settings.lastused = "prog";
    m.state.settings.assembler = assembler;
    chooseLastUsed(m.script);
    m.script.when(25, "Press any key to continue");
    m.script.check([&] {
      EXPECT_EQ(m.screen.rowTrimmed(8), "    No assembler is set, so nothing was assembled.");
      EXPECT_EQ(m.screen.rowTrimmed(10),
                "    Set one in menu 7 (Utilities and DOS window), option 6.");
    });
    m.script.key(" ");
    RunResult r = runRoutine(m, assemble);
    ASSERT_TRUE(r.ended) << r.why;
    EXPECT_TRUE(m.commands->history().empty());
    EXPECT_TRUE(m.state.gaveUp());  // so no burn or load follows
    EXPECT_EQ(m.state.settings.lastused, "prog");
  }
}

TEST(AssemblerRun, DisplayProgramCommandsAndTheReturnToTheDataDirectory) {
  struct Case {
    const char* name;
    std::string display;
    std::string subdir;
    Lines after_assembler;
  };
  const Case cases[] = {
      {"/LIST: the program, two blanks, the listing in the data directory",
       "\\UTIL\\VIEW.EXE /LIST",
       "\\WORK\\",
       {" cd\\UTIL", "\\UTIL\\VIEW.EXE  \\WORK\\list", "cd\\WORK"}},
      {"/list in small letters counts; the program part as typed",
       "\\util\\View /list -x",
       "\\WORK\\",
       {" cd\\util", "\\util\\View  \\WORK\\list", "cd\\WORK"}},
      {"no backslash: no directory change", "VIEW.EXE -p", "\\WORK\\", {"VIEW.EXE -p", "cd\\WORK"}},
      {"/LIST without a blank: an empty program part",
       "VIEW/LIST",
       "\\WORK\\",
       {" \\WORK\\list", "cd\\WORK"}},
      {"in the root: \" cd\" alone", "\\VIEW.EXE", "\\WORK\\", {" cd", "\\VIEW.EXE", "cd\\WORK"}},
      {"the only backslash last: no directory change",
       "VIEW\\",
       "\\WORK\\",
       {"VIEW\\", "cd\\WORK"}},
      {"a drive in the path",
       "C:\\BIN\\VIEW /LIST",
       "C:\\WORK\\",
       {" cdC:\\BIN", "C:\\BIN\\VIEW  C:\\WORK\\list", "cdC:\\WORK"}},
      {"no data directory: no way back", "VIEW", "", {"VIEW"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    m.state.settings.assembler = "asm";
    m.state.settings.display = c.display;
    m.state.settings.subdir = c.subdir;
    m.state.settings.lastused = "prog";
    // The write also makes the WORK folder, which the way back changes to in the rows that name
    // it.
    m.writeFile("WORK/prog.asm", "");
    chooseLastUsed(m.script);
    m.script.when(8, kListingPrompt);
    m.script.key("x");
    RunResult r = runRoutine(m, assemble);
    ASSERT_TRUE(r.ended) << r.why;
    // The assembler's line is the same in every row, so the table lists just what comes after it.
    Lines expected{"asm prog.asm >list"};
    expected.insert(expected.end(), c.after_assembler.begin(), c.after_assembler.end());
    EXPECT_EQ(m.commands->history(), expected);
  }
}

// The table above checks the DOS wording; this checks what the shell is given. The listing's DOS
// path \WORK\list becomes a quoted host path under the machine's root. The cd back to the data
// directory changes the program's own directory and so has no entry among the shell texts.
TEST(AssemblerRun, TheListingNamedForTheDisplayProgramIsAHostPathInTheDataDirectory) {
  TestMachine m;
  m.writeFile("WORK/prog.asm", "");
  m.files->changeDir("\\WORK");
  m.state.settings.subdir = "\\WORK\\";
  m.state.settings.lastused = "prog";
  m.state.settings.assembler = "asm";
  m.state.settings.display = "less /LIST";
  chooseLastUsed(m.script);
  m.script.when(8, kListingPrompt);
  m.script.key("x");
  RunResult r = runRoutine(m, assemble);
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(m.commands->shell_texts,
            (Lines{"asm " + shellQuote(m.root() + "/WORK/prog.asm") + " >list",
                   "less  " + shellQuote(m.root() + "/WORK/list")}));
  EXPECT_EQ(m.files->cwd(), m.root() + "/WORK");
}

TEST(AssemblerRun, ReturnToDataDirectoryChangesTheProgramsDirectory) {
  TestMachine m;
  // Nothing reads x; writing it makes the WORK folder, so that the change of directory has
  // somewhere to go.
  m.writeFile("WORK/x", "");
  m.state.settings.subdir = "\\WORK\\";
  RunResult r = runRoutine(m, goHome);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(m.commands->history(), Lines{"cd\\WORK"});
  EXPECT_EQ(m.files->cwd(), m.root() + "/WORK");
}

// Options 2 and 3 of the assemble menu after an assembly that failed: the
// failure is told above the listing prompt, the listing (with the errors)
// is still offered, and then a notice takes the place of the burn's or the
// load's prompt.  Nothing goes to the chip, whatever S-record file an
// earlier run left.
TEST(AssembleMenu, AFailedAssemblyIsToldAndOffersNeitherTheBurnNorTheLoad) {
  struct Case {
    const char* name;
    int status;       // the assembler's exit status
    bool old_s19;     // a prog.s19 of an earlier run is there
    bool writes_s19;  // the assembler writes prog.s19
    const char* why;  // the end of row 6
  };
  // Success needs both a status of 0 and a prog.s19 written by this run. The second row shows that
  // a new file does not outweigh a bad status, and the third that a file merely being there is not
  // enough. When the status is bad, that is the reason shown, whatever became of the file.
  const Case cases[] = {
      {"status 1, an old file left", 1, true, false, "the assembler reported an error."},
      {"status 1 after writing the file", 1, false, true, "the assembler reported an error."},
      {"status 0, the old file not written anew", 0, true, false, "no new prog.s19 was made."},
      {"status 0, no file at all", 0, false, false, "no new prog.s19 was made."},
  };
  for (const Case& c : cases) {
    for (bool burn : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (burn ? ", burn" : ", load"));
      TestMachine m;
      m.writeFile("config.KX", "subdir=work\\\r\nlastused=prog\r\nassembler=asm\r\n");
      m.writeFile("work/prog.asm", "");
      if (c.old_s19) m.writeFile("work/prog.s19", makeS19(0x0800, 4, 0x55));
      m.commands->exit_status["asm prog.asm >list"] = c.status;
      m.commands->on_shell = [&](const std::string&, const std::string&) {
        // The listing is written in failing cases too, since the browser still opens it. Its
        // second line is the error that the script looks for on row 2.
        m.writeFile("work/list", "  0800 A6 7D\r\nprog.asm:1: error: no such instruction\r\n");
        if (c.writes_s19) m.writeFile("work/prog.s19", makeS19(0x0800, 4, 0x66));
      };
      Script& s = m.script;
      s.when(25, "Press any key to continue");  // the start-up notice
      s.key(" ");
      s.when(20, kMainMenuPrompt);
      s.key("3");
      s.when(11, "Enter command, ? for help or Return to quit");
      s.key(burn ? "2" : "3");
      chooseLastUsed(s);
      // Just a nonzero status brings the pause. Sent with status 0, this key would be left for a
      // later prompt and the script would fall out of step.
      if (c.status != 0) s.key(" ");  // the pause that holds the assembler's words
      s.when(8, kListingPrompt);
      s.check([&] {
        EXPECT_EQ(m.screen.rowTrimmed(6),
                  std::string("    The assembly of prog.asm failed: ") + c.why);
      });
      s.key(" ");
      // Two lines are less than a page, so the browser goes straight to its end prompt with no
      // page prompt before it.
      s.when(25, kEndPrompt);
      s.check([&] { EXPECT_EQ(m.screen.rowTrimmed(2), "prog.asm:1: error: no such instruction"); });
      s.key(" ");
      s.when(25, "Press any key to continue");
      s.check([&] {
        EXPECT_EQ(m.screen.rowTrimmed(8),
                  std::string("    The assembly of prog.asm failed, so nothing was ") +
                      (burn ? "burnt." : "loaded."));
        EXPECT_EQ(m.screen.rowTrimmed(10),
                  "    Mend what the listing shows and assemble it again.");
      });
      s.key(" ");
      quit(s);
      RunResult r = runProgram(m);
      ASSERT_TRUE(r.ended) << r.why << m.screenDump();
      // The simulated board records what the PC sends, so an empty record covers the burn and the
      // load alike, over the whole run.
      EXPECT_EQ(m.board->wireFromPc(), "") << "nothing was sent to the chip";
      EXPECT_EQ(m.commands->history(), Lines{"asm prog.asm >list"});
    }
  }
}

// An assembly that made its file anew goes on to the burn's prompt, and
// the listing prompt says nothing of a failure.
TEST(AssembleMenu, AnAssemblyThatWroteItsFileOffersTheBurn) {
  TestMachine m;
  m.writeFile("config.KX", "subdir=work\\\r\nlastused=prog\r\nassembler=asm\r\n");
  m.writeFile("work/prog.asm", "");
  m.commands->on_shell = [&](const std::string&, const std::string&) {
    // An empty listing is enough: this test leaves at the listing prompt, and the burn depends on
    // prog.s19.
    m.writeFile("work/list", "");
    m.writeFile("work/prog.s19", makeS19(0x0800, 4, 0x66));
  };
  Script& s = m.script;
  s.when(25, "Press any key to continue");
  s.key(" ");
  s.when(20, kMainMenuPrompt);
  s.key("3");
  s.when(11, "Enter command, ? for help or Return to quit");
  s.key("2");
  chooseLastUsed(s);
  s.when(8, kListingPrompt);
  s.check([&] { EXPECT_EQ(m.screen.rowTrimmed(6), ""); });
  // Escape here declines the listing and nothing more. The assembly succeeded, so the burn's
  // prompt still follows.
  s.key(kEsc);
  s.when(8, "Press any key to program device, or ESC to quit");
  s.key(" ");
  s.when(0, "Programming complete");
  s.when(25, "Press any key to continue");
  s.key(" ");
  quit(s);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  // makeS19 put 0x66 first at 0x0800, so finding it in the board's memory shows that the burn took
  // the file the assembler callback wrote.
  EXPECT_EQ(m.board->peek(0x0800), 0x66);
}

// The whole program: a listing that is missing is reported by the error
// handler under "browse", and the main menu follows.
TEST(AssemblerRun, MissingListingIsReportedInModuleBrowse) {
  // No callback is set, so the assembler's command is recorded but no list file is ever made. The
  // exit status is still good, and the run reaches the browser before it fails.
  TestMachine m;
  m.writeFile("config.KX", "lastused=prog\r\nassembler=asm\r\n");
  m.script.when(25, "Press any key to continue");  // the notice screen
  m.script.key(" ");
  m.script.when(20, "Enter command");
  m.script.key("3");
  m.script.when(11, "Enter command, ? for help or Return to quit");
  m.script.key("1");
  chooseLastUsed(m.script);
  m.script.when(8, kListingPrompt);
  m.script.key("x");
  m.script.when(0, "In module browse");
  m.script.check([&] {
    // The file looked for is the listing, not the source chosen.
    EXPECT_NE(m.screenDump().find("          File not found: list"), std::string::npos)
        << m.screenDump();
  });
  m.script.key(" ");
  m.script.when(20, "Enter command");
  m.script.key("\r");
  m.script.when(25, "Enter F10");
  m.script.key(key::extended(key::kF10));
  RunResult r = runProgram(m);
  EXPECT_TRUE(r.ended) << r.why << m.screenDump();
  // The handler and the main menu leave the module name alone, so it still names the place of the
  // failure after the program has ended.
  EXPECT_EQ(m.state.modname, "browse");
}

TEST(ListingBrowser, MissingListingThrowsFileNotFoundAsBrowse) {
  TestMachine m;
  // Starting from another name shows that the browser sets its own before it opens the file;
  // otherwise the error would be reported under the caller's. The script stays empty because the
  // failure comes before any key is asked for.
  m.state.modname = "assemble";
  try {
    runRoutine(m, browse);
    ADD_FAILURE() << "no failure";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), dos::kFileNotFound);
  }
  EXPECT_EQ(m.state.modname, "browse");
}

// The end mark follows one empty line after the last line of text, so a listing of n lines on a
// first page has it on row n + 2: row 2 for none, row 5 for three. The file is already closed
// while the end prompt waits.
TEST(ListingBrowser, EmptyListingShowsEndOfFileOnRowTwo) {
  TestMachine m;
  m.writeFile("list", "");
  m.script.when(25, kEndPrompt);
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(1), "");
    EXPECT_EQ(m.screen.rowTrimmed(2), "End of file");
    EXPECT_EQ(m.files->openCount(), 0u);
  });
  m.script.key(kEsc);  // returns like any key but Page Up
  RunResult r = runRoutine(m, browse);
  EXPECT_TRUE(r.ended) << r.why;
}

TEST(ListingBrowser, LinesAreNarrowedOnTheScreen) {
  TestMachine m;
  // The first 20 columns stay, the nine added blanks go, and the cycles follow directly. Each tab
  // shows as three blanks in the expected row.
  std::string wide = "   0800 A6 7D       " + std::string(9, ' ') + "[ 2]    1 start:\tlda\t#0x7D";
  m.writeFile("list", wide + "\n" + std::string(100, 'w') + "\n");
  m.script.when(25, kEndPrompt);
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(1), "   0800 A6 7D       [ 2]    1 start:   lda   #0x7D");
    EXPECT_EQ(m.screen.rowTrimmed(2), std::string(80, 'w'));
    EXPECT_EQ(m.screen.rowTrimmed(3), "");  // the cut line did not wrap
  });
  m.script.key(" ");
  RunResult r = runRoutine(m, browse);
  EXPECT_TRUE(r.ended) << r.why;
}

// This is the page boundary. The browser asks for a key after the 23rd line without first looking
// whether more follows, so the end mark comes after that key, on what would be the second page.
TEST(ListingBrowser, ExactlyTwentyThreeLinesPromptThenEndOfFile) {
  TestMachine m;
  m.writeFile("list", numberedLines(23));
  m.script.when(25, kPagePrompt);
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(1), "line 1");
    EXPECT_EQ(m.screen.rowTrimmed(23), "line 23");
    EXPECT_EQ(m.screen.rowTrimmed(24), "");
  });
  m.script.key(" ");
  m.script.when(25, kEndPrompt);
  m.script.check([&] {
    // The empty line and "End of file" scrolled the page up by two.
    EXPECT_EQ(m.screen.rowTrimmed(21), "line 23");
    EXPECT_EQ(m.screen.rowTrimmed(22), "");
    EXPECT_EQ(m.screen.rowTrimmed(23), "End of file");
  });
  m.script.key(" ");
  RunResult r = runRoutine(m, browse);
  EXPECT_TRUE(r.ended) << r.why;
}

TEST(ListingBrowser, LaterPagesScrollInTwentyThreeNewLinesAndEscapeReturns) {
  TestMachine m;
  m.writeFile("list", numberedLines(50));
  m.script.when(25, kPagePrompt);
  m.script.key(" ");
  m.script.when(23, "line 46");
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(1), "line 24");
    EXPECT_EQ(m.screen.rowTrimmed(24), "");
    EXPECT_EQ(m.screen.rowTrimmed(25), kPagePrompt);
  });
  m.script.key(kEsc);
  RunResult r = runRoutine(m, browse);
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(m.files->openCount(), 0u);
  EXPECT_EQ(m.screen.rowTrimmed(25), "");  // the prompt cleared itself
  EXPECT_EQ(m.screenDump().find("End of file"), std::string::npos);
}

TEST(ListingBrowser, PageUpAtTheEndStartsAgainFromTheFirstLine) {
  TestMachine m;
  m.writeFile("list", numberedLines(3));
  m.script.when(25, kEndPrompt);
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(5), "End of file");
    // The name and the file are both changed between the passes. The second check can then tell a
    // true restart, which sets the name and opens the file again, from a redraw of lines kept from
    // the first pass.
    m.state.modname = "other";
    m.writeFile("list", numberedLines(2, 7));  // read anew from its start
  });
  m.script.key(kPageUp);
  m.script.when(25, kEndPrompt);
  m.script.check([&] {
    EXPECT_EQ(m.state.modname, "browse");
    EXPECT_EQ(m.screen.rowTrimmed(1), "line 7");
    EXPECT_EQ(m.screen.rowTrimmed(2), "line 8");
    EXPECT_EQ(m.screen.rowTrimmed(3), "");
    EXPECT_EQ(m.screen.rowTrimmed(4), "End of file");
    EXPECT_EQ(m.screen.rowTrimmed(5), "");  // the first pass was cleared away
  });
  m.script.key("q");
  RunResult r = runRoutine(m, browse);
  EXPECT_TRUE(r.ended) << r.why;
}

}  // namespace
}  // namespace eepgm::test
