// The utilities and DOS window menu on the test machine: its screen, the
// keys that leave it or bring it back, the settings editors and their
// completions, the editor launch, the DOS window and option 8.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "shell/utilities.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

using Lines = std::vector<std::string>;

const std::string kMenuPrompt = "Enter command, ? for help, or Return to quit:";

void utilities(Platform& pf, State& st) { utilitiesMenu(consoleOf(pf), pf.files, pf.commands, st); }

// Counts the menu's appearances: each drawing blanks the marker again.
struct MenuCounter {
  TestMachine& m;
  int shown = 0;
  void expectMenu() {
    m.script.when(18, kMenuPrompt);
    m.script.check([this] {
      ++shown;
      m.screen.locate(1, 1);
      m.screen.print("*");
    });
  }
};

TEST(UtilitiesMenu, ScreenShowsTheEntriesWithTheSettings) {
  TestMachine m;
  Settings& set = m.state.settings;
  set.wp = "ed /ASM";
  set.display = "less /LIST";
  set.subdir = "\\WORK\\";
  set.assembler = "eepgm-asm";
  set.help_directory = "\\HELP\\";
  m.script.when(18, kMenuPrompt);
  m.script.check([&] {
    struct Row {
      int row, col;
      std::string text;
    };
    const Row rows[] = {{2, 15, "UTILITIES AND DOS WINDOW MENU"},
                        {4, 20, "1 - Open DOS window"},
                        {6, 20, "2 - Activate program editor"},
                        {8, 20, "3 - Change default program editor (ed /ASM)"},
                        {10, 20, "4 - Change default Browse program (less /LIST)"},
                        {12, 20, "5 - Change default data Directory (\\WORK\\)"},
                        {14, 20, "6 - Change default Assembler (eepgm-asm)"},
                        {16, 20, "7 - Change Help file directory (\\HELP\\)"},
                        {18, 15, kMenuPrompt}};
    std::string shown[Screen::kRows + 1];
    for (const Row& r : rows) shown[r.row] = std::string(r.col - 1, ' ') + r.text;
    for (int r = 1; r <= Screen::kRows; ++r) EXPECT_EQ(m.screen.rowTrimmed(r), shown[r]) << r;
    EXPECT_FALSE(m.screen.cursorVisible());
  });
  m.script.key("\r");
  RunResult r = runRoutine(m, utilities);
  EXPECT_TRUE(r.ended) << r.why;
  EXPECT_TRUE(m.commands->history().empty());
}

TEST(UtilitiesMenu, LongSettingsAreCutWhereTheirRowEndsWithAMarkThatTheyGoOn) {
  // They wrapped over the entries below them, in the menu and its editors;
  // a cut one ends in "..." within its row.
  for (std::size_t length : {160u, 255u, 1u << 20}) {
    SCOPED_TRACE(length);
    TestMachine m;
    Settings& set = m.state.settings;
    set.wp = std::string(length, 'w');
    set.display = std::string(length, 'd');
    set.subdir = std::string(length, 's');
    set.assembler = std::string(length, 'a');
    set.help_directory = std::string(length, 'h');
    m.script.when(18, kMenuPrompt);
    m.script.check([&] {
      EXPECT_EQ(m.screen.rowText(8), std::string(19, ' ') + "3 - Change default program editor (" +
                                         std::string(23, 'w') + "...");
      EXPECT_EQ(m.screen.rowText(14), std::string(19, ' ') + "6 - Change default Assembler (" +
                                          std::string(28, 'a') + "...");
      EXPECT_EQ(m.screen.rowText(16), std::string(19, ' ') + "7 - Change Help file directory (" +
                                          std::string(26, 'h') + "...");
      for (int r : {9, 11, 13, 15, 17, 19}) EXPECT_EQ(m.screen.rowTrimmed(r), "") << r;
      EXPECT_EQ(m.screen.rowTrimmed(18), std::string(14, ' ') + kMenuPrompt);
    });
    m.script.key("5");
    m.script.when(10, "Enter new directory");
    m.script.check([&] {
      EXPECT_EQ(m.screen.rowText(8),
                "    Current user's files directory is:" + std::string(39, 's') + "...");
      EXPECT_EQ(m.screen.rowTrimmed(9), "");
      EXPECT_EQ(m.screen.rowTrimmed(10), "    Enter new directory, or Return to quit:");
    });
    m.script.key("\r");
    m.script.when(18, kMenuPrompt);
    m.script.key("\r");
    RunResult r = runRoutine(m, utilities);
    EXPECT_TRUE(r.ended) << r.why;
    EXPECT_EQ(set.subdir, std::string(length, 's'));
  }
  // A setting that fills its row to the last column is shown whole.
  TestMachine m;
  m.state.settings.assembler = std::string(30, 'a');
  m.script.when(18, kMenuPrompt);
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowText(14),
              std::string(19, ' ') + "6 - Change default Assembler (" + std::string(30, 'a') + ")");
  });
  m.script.key("\r");
  RunResult r = runRoutine(m, utilities);
  EXPECT_TRUE(r.ended) << r.why;
}

TEST(UtilitiesMenu, KeysThatLeaveAndKeysThatComeBack) {
  // Each key is pressed at a fresh menu; "back" keys show the menu again,
  // the others return to the caller.
  struct Case {
    std::string key;
    bool back;
  };
  const Case cases[] = {
      {"\r", false}, {"9", false}, {"a", false}, {"\x1b", false}, {key::extended(key::kF10), false},
      {"0", false},  {"?", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TestMachine m;
    m.writeFile("eepgm.hlp", "7\r\n 1 utilities help\r\n");
    MenuCounter menu{m};
    menu.expectMenu();
    m.script.key(c.key);
    if (c.back) {
      m.script.when(4, " 1 utilities help");
      m.script.when(25, "Press any key to quit Help");
      m.script.key(" ");
      menu.expectMenu();
      m.script.key("\r");
    }
    RunResult r = runRoutine(m, utilities);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_EQ(menu.shown, c.back ? 2 : 1);
    EXPECT_TRUE(m.commands->history().empty());
  }
}

TEST(UtilitiesMenu, SettingEditorsShowTheValueAndTakeTheCompletedAnswer) {
  struct Case {
    int option;
    std::string before;
    std::string typed;  // "" is Return alone
    std::string after;
  };
  const Case cases[] = {
      // Return alone keeps every setting.
      {3, "ed", "", "ed"},
      {4, "less /LIST", "", "less /LIST"},
      {5, "\\WORK\\", "", "\\WORK\\"},
      {6, "asm", "", "asm"},
      {7, "\\HELP\\", "", "\\HELP\\"},
      // No completion for the programs.
      {3, "ed", "vi /ASM", "vi /ASM"},
      {4, "", "less", "less"},
      {6, "", "/opt/eepgm/tools/eepgm-asm", "/opt/eepgm/tools/eepgm-asm"},
      // The data directory ends in a separator; a relative one stays
      // relative (to the start folder), and "/" stays as typed: "/x/" was
      // kept as "\/x/\" and "~/chip" as a folder under the root.
      {5, "", "WORK", "WORK\\"},
      {5, "", "../chip", "../chip/"},
      {5, "", "/x/", "/x/"},
      {5, "", "/home/me/chip", "/home/me/chip/"},
      {5, "", "~/chip", "~/chip/"},
      {5, "", "C:\\WORK", "C:\\WORK\\"},
      {5, "", "C:WORK", "C:WORK\\"},
      {5, "", "\\WORK\\", "\\WORK\\"},
      {5, "", "W", "W\\"},
      {5, "", "\\", "\\"},
      {5, "", "C:", "C:"},
      // The help directory only gets its trailing separator.
      {7, "", "C:\\HELP", "C:\\HELP\\"},
      {7, "", "HELP", "HELP\\"},
      {7, "", "\\HELP\\", "\\HELP\\"},
      // A single "-" empties any setting, before any completion.
      {3, "ed", "-", ""},
      {4, "less /LIST", "-", ""},
      {5, "\\WORK\\", "-", ""},
      {6, "asm", "-", ""},
      {7, "\\HELP\\", "-", ""},
      // Anything more is a value.
      {5, "", "-x", "-x\\"},
      {7, "", "/usr/share/eepgm", "/usr/share/eepgm/"},
  };
  const char* labels[] = {"Current word processor is ",
                          "Current display program is :", "Current user's files directory is:",
                          "Current assembler is: ", "Current Help file directory is: "};
  const char* instructions[] = {
      "Enter new [path]word_processor, or Return to quit: ",
      "Enter new [path]program_name, or Return to quit: ",
      "Enter new directory, or Return to quit: ", "Enter new [path]assembler, or Return to quit: ",
      "Enter new directory, or Return for no change: "};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + " <" + c.typed + ">");
    TestMachine m;
    Settings& set = m.state.settings;
    std::string* field[] = {&set.wp, &set.display, &set.subdir, &set.assembler,
                            &set.help_directory};
    *field[c.option - 3] = c.before;
    m.state.curfile = "prog.asm";
    MenuCounter menu{m};
    menu.expectMenu();
    m.script.key(std::to_string(c.option));
    m.script.when(11, "    ? ");
    m.script.check([&] {
      std::string shown = labels[c.option - 3] + c.before;
      EXPECT_EQ(m.screen.rowText(8).substr(4, shown.size()), shown);
      EXPECT_EQ(m.screen.rowText(10).substr(4, std::string(instructions[c.option - 3]).size()),
                instructions[c.option - 3]);
      EXPECT_EQ(m.screen.row(), 11);
      EXPECT_EQ(m.screen.col(), 7);
    });
    typeLine(m.script, c.typed);
    menu.expectMenu();  // the menu again, showing the new value
    m.script.check([&] {
      EXPECT_NE(m.screen.rowText(8 + 2 * (c.option - 3)).find("(" + c.after + ")"),
                std::string::npos);
    });
    m.script.key("\r");
    RunResult r = runRoutine(m, utilities);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_EQ(*field[c.option - 3], c.after);
    EXPECT_EQ(menu.shown, 2);
    // Options 3 and 4 take the typed line through `curfile`.
    EXPECT_EQ(m.state.curfile, c.option <= 4 ? c.typed : "prog.asm");
  }
}

TEST(UtilitiesMenu, ValueWithACommaMustBeQuoted) {
  TestMachine m;
  m.script.when(18, kMenuPrompt);
  m.script.key("6");
  m.script.when(11, "? ");
  typeLine(m.script, "asm -a,b");
  m.script.when(0, "Redo from start");
  typeLine(m.script, "\"asm -a,b\"");
  m.script.when(18, kMenuPrompt);
  m.script.key("\r");
  RunResult r = runRoutine(m, utilities);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_EQ(m.state.settings.assembler, "asm -a,b");
}

TEST(UtilitiesMenu, EditorLaunchCommandLines) {
  struct Case {
    const char* name;
    std::string wp;
    std::string subdir;
    Lines commands;
    std::string lastused = "prog";
  };
  const Case cases[] = {
      {"a name typed with its extension keeps it",
       "ED /ASM",
       "\\WORK\\",
       {"ED  \\WORK\\demo.asm", "cd\\WORK"},
       "demo.asm"},
      {"a relative data folder is the start folder's, from the editor's folder too",
       "\\BIN\\ED /ASM",
       "work\\",
       {" cd\\BIN", "\\BIN\\ED  \\work\\prog.asm"}},
      {"another extension is kept too",
       "ED /ASM",
       "\\WORK\\",
       {"ED  \\WORK\\demo.a05", "cd\\WORK"},
       "demo.a05"},
      {"/asm in small letters: the first word, two blanks, the source",
       "ED /asm -x",
       "\\WORK\\",
       {"ED  \\WORK\\prog.asm", "cd\\WORK"}},
      {"a folder: started from there",
       "C:\\BIN\\ED.EXE /ASM",
       "\\WORK\\",
       {" cdC:\\BIN", "C:\\BIN\\ED.EXE  \\WORK\\prog.asm", "cd\\WORK"}},
      {"/ASM without a blank: the command starts with the blank",
       "ED/ASM",
       "\\WORK\\",
       {" \\WORK\\prog.asm", "cd\\WORK"}},
      {"no /ASM: wp as it stands",
       "\\UTIL\\ED -n",
       "\\WORK\\",
       {" cd\\UTIL", "\\UTIL\\ED -n", "cd\\WORK"}},
      {"the only backslash first: \" cd\" alone", "\\ED", "\\WORK\\", {" cd", "\\ED", "cd\\WORK"}},
      {"the only backslash last: no directory change", "ED\\", "\\WORK\\", {"ED\\", "cd\\WORK"}},
      {"no data directory: no way back", "ED", "", {"ED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    m.state.settings.wp = c.wp;
    m.state.settings.subdir = c.subdir;
    m.state.settings.lastused = c.lastused;
    m.script.when(18, kMenuPrompt);
    m.script.key("2");
    m.script.when(25, "Press any key to continue");
    m.script.check([&] { EXPECT_EQ(m.commands->history(), c.commands); });
    m.script.key(" ");
    RunResult r = runRoutine(m, utilities);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_EQ(m.commands->history(), c.commands);
  }
}

TEST(UtilitiesMenu, EditorGetsTheSourceAsOneQuotedHostPath) {
  TestMachine m;
  m.writeFile("WORK/my prog.asm", "");
  m.state.settings.wp = "nano /ASM";
  m.state.settings.subdir = "\\WORK\\";
  m.state.settings.lastused = "my prog";
  m.script.when(18, kMenuPrompt);
  m.script.key("2");
  m.script.when(25, "Press any key to continue");
  m.script.key(" ");
  RunResult r = runRoutine(m, utilities);
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(m.commands->shell_texts, Lines{"nano  " + shellQuote(m.root() + "/WORK/my prog.asm")});
  EXPECT_EQ(m.files->cwd(), m.root() + "/WORK");
}

// A command's output is on the terminal, outside the program's screen: a
// command that fails (and auxrun always) holds it there with a pause of its
// own, which then is the only key the user presses; a command that succeeds
// gets the menu's own prompt, as the screen says; the DOS window has no
// prompt and pauses only when the user's shell cannot start.
TEST(UtilitiesMenu, CommandsPauseOnceAfterFailingOrShowingTheirOutput) {
  struct Case {
    const char* name;
    const char* key;
    int ed_status;
    bool shell_missing;
    int pauses;        // held on the terminal
    bool menu_prompt;  // the menu's own press-any-key prompt follows
    Lines commands;
  };
  const Case cases[] = {
      {"the editor succeeds", "2", 0, false, 0, true, {"ED", "cd\\WORK"}},
      {"the editor fails", "2", 1, false, 1, false, {"ED", "cd\\WORK"}},
      {"auxrun", "8", 0, false, 1, false, {"auxrun"}},
      {"the DOS window", "1", 0, false, 0, false, {"command", "cd\\WORK"}},
      {"the DOS window without a shell", "1", 0, true, 1, false, {"command", "cd\\WORK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    m.writeFile("WORK/prog.asm", "");
    m.state.settings.subdir = "\\WORK\\";
    m.state.settings.wp = "ED";
    m.commands->exit_status["ED"] = c.ed_status;
    m.commands->shell_missing = c.shell_missing;
    m.script.when(18, kMenuPrompt);
    m.script.key(c.key);
    if (c.menu_prompt) m.script.when(25, "Press any key to continue");
    if (c.menu_prompt || c.pauses > 0) m.script.key(" ");
    RunResult r = runRoutine(m, utilities);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_TRUE(m.script.empty());
    EXPECT_EQ(m.commands->pauses, c.pauses);
    EXPECT_EQ(m.commands->history(), c.commands);
    // The DOS window's line is written on the terminal the shell gets, not
    // on this screen, which is left cleared.
    if (c.key[0] == '1') {
      for (int row = 1; row <= Screen::kRows; ++row) EXPECT_EQ(m.screen.rowTrimmed(row), "") << row;
    }
  }
}

}  // namespace
}  // namespace eepgm::test
