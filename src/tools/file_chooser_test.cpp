/*
 * Runs fileChooser on scripted keys and checks the state it leaves, what the screen shows and
 * which commands it ran. Each test first fills in the settings, then queues its keys and the
 * checks between them on the script, and only then starts the routine through runRoutine. A queued
 * check therefore sees the screen as the keys before it left it. The final state is read after
 * r.ended has been asserted, because a chooser that did not finish has no result to compare.
 */
#include "tools/file_chooser.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/keys.h"
#include "support/state_host.h"

namespace eepgm {
namespace {

using test::StateHost;

// Queues one plain key for each character; the chooser reads them only once runRoutine starts it.
// An empty text queues nothing, which leaves a bare Return in the rows that keep the last used
// file.
void type(StateHost& m, const std::string& text) {
  for (char c : text) m.script.key(key::plain(c));
}

// The first four fields go in and the last three must come out. curfile and lastused_after differ
// where an extension is added, since the chooser stores the last used name before it appends one.
struct ChooserCase {
  const char* typed;
  const char* subdir;
  const char* lastused;
  const char* extension;
  const char* curfile;
  const char* lastused_after;
  const char* subdir_after;
};

// The name is cut after its last separator. In "\SRC\demo" that is at index 4, so the file part
// starts at 5 and "\SRC\" becomes the data folder. In "\demo" the file part starts at 1, which is
// too short for a folder, so the old one stays. "A:demo" has no separator and is kept whole, drive
// included.
TEST(FileChooser, TakesTheNameApart) {
  const ChooserCase cases[] = {
      {"", "\\WORK\\", "prog", ".asm", "prog.asm", "prog", "\\WORK\\"},
      {"", "\\WORK\\", "prog", ".s19", "prog.s19", "prog", "\\WORK\\"},
      {"", "\\WORK\\", "", ".asm", ".asm", "", "\\WORK\\"},
      {"test", "\\WORK\\", "prog", ".s19", "test.s19", "test", "\\WORK\\"},
      {"test.abs", "\\WORK\\", "prog", ".s19", "test.abs", "test.abs", "\\WORK\\"},
      {"prog.", "\\WORK\\", "prog", ".asm", "prog.", "prog.", "\\WORK\\"},
      {"\\SRC\\demo", "\\WORK\\", "prog", ".asm", "demo.asm", "demo", "\\SRC\\"},
      {"A:\\SRC\\demo", "\\WORK\\", "prog", ".asm", "demo.asm", "demo", "A:\\SRC\\"},
      {"\\demo", "\\WORK\\", "prog", ".asm", "demo.asm", "demo", "\\WORK\\"},
      {"\\SRC\\", "\\WORK\\", "prog", ".asm", ".asm", "", "\\SRC\\"},
      {"A:demo", "\\WORK\\", "prog", "", "A:demo", "A:demo", "\\WORK\\"},
      // A dot in the folder part does not count as an extension.
      {"\\V1.2\\demo", "\\WORK\\", "prog", ".asm", "demo.asm", "demo", "\\V1.2\\"},
      // "?" alone is no listing: the name is taken as typed.
      {"pr?g", "\\WORK\\", "prog", ".s19", "pr?g.s19", "pr?g", "\\WORK\\"},
  };
  for (const auto& c : cases) {
    // A fresh host for each row, so that a data folder changed by one row does not reach the next.
    StateHost m;
    m.state.settings.subdir = c.subdir;
    m.state.settings.lastused = c.lastused;
    type(m, c.typed);
    m.script.key(key::plain(key::kEnter));
    auto r = test::runRoutine(m, [&](Platform& pf, State& st) {
      fileChooser(consoleOf(pf), pf.files, pf.commands, st, c.extension);
    });
    // A failed ASSERT leaves the whole test, so the rows after a run that did not end are not
    // tried.
    ASSERT_TRUE(r.ended) << c.typed << ": " << r.why;
    EXPECT_EQ(m.state.curfile, c.curfile) << c.typed;
    EXPECT_EQ(m.state.settings.lastused, c.lastused_after) << c.typed;
    EXPECT_EQ(m.state.settings.subdir, c.subdir_after) << c.typed;
    EXPECT_EQ(m.state.modname, "assemble");
    // Only a "*" sends the entry to "dir"; the row with "?" must leave the history empty too.
    EXPECT_TRUE(m.commands->history().empty()) << c.typed;
  }
}

TEST(FileChooser, ShowsThePromptAndEchoesTheEntry) {
  StateHost m;
  m.state.settings.subdir = "\\WORK\\";
  m.state.settings.lastused = "prog";
  type(m, "new");
  // Checked before Return, while the entry is still open: the extension joins the name only
  // afterwards, so row 11 shows "new" and not "new.s19".
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(8), "    Current file in use is: \\WORK\\prog");
    EXPECT_EQ(m.screen.rowTrimmed(10),
              "    Enter new file name (Return for no change, ESC to quit):");
    EXPECT_EQ(m.screen.rowTrimmed(11), "    new");
    // The echo starts at column 5, so three letters leave the cursor at 5 + 3 = 8.
    EXPECT_EQ(m.screen.col(), 8);
  });
  m.script.key(key::plain(key::kEnter));
  auto r = test::runRoutine(m, [](Platform& pf, State& st) {
    fileChooser(consoleOf(pf), pf.files, pf.commands, st, ".s19");
  });
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(m.state.curfile, "new.s19");
}

TEST(FileChooser, BackspaceRedrawsTheEntry) {
  StateHost m;
  m.state.settings.lastused = "prog";
  // Backspace on nothing writes one blank at column 5 and changes nothing.
  m.script.key(key::plain(key::kBackspace));
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(11), "");
    EXPECT_EQ(m.screen.col(), 5);
  });
  type(m, "abcd");
  m.script.key(key::plain(key::kBackspace));
  m.script.key(key::plain(key::kBackspace));
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(11), "    ab");
    // Two of four letters are left, so the cursor belongs at 5 + 2 = 7; the blank that wipes the
    // removed letter would otherwise leave it one column further on.
    EXPECT_EQ(m.screen.col(), 7);
  });
  // A letter typed after the deletions shows that the entry itself was shortened, and not just the
  // row on the screen: the result is "abx".
  type(m, "x");
  m.script.key(key::plain(key::kEnter));
  auto r = test::runRoutine(m, [](Platform& pf, State& st) {
    fileChooser(consoleOf(pf), pf.files, pf.commands, st, ".asm");
  });
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(m.state.curfile, "abx.asm");
  EXPECT_EQ(m.state.settings.lastused, "abx");
}

TEST(FileChooser, CursorAndFunctionKeysNeverEnterTheName) {
  // "prog", Up, Return once burnt "prog" and kept "prog\0H" as the last
  // used name; an Up alone then Return ended the program.
  struct Case {
    // Whole strings, because an extended key is a NUL and a scan code and could not go through
    // type(), which sends single characters.
    std::vector<std::string> keys;
    const char* curfile;
    const char* lastused;
    unsigned beeps;
  };
  // Each refused key beeps once: F1, Left, Tab and Delete make the 4 of the last row. In the
  // second row the entry is still empty at Return, so the last used "old" is taken.
  const Case cases[] = {
      {{"p", "r", "o", "g", key::extended(key::kUp), "\r"}, "prog.s19", "prog", 1},
      {{key::extended(key::kUp), "\r"}, "old.s19", "old", 1},
      {{"a", key::extended(key::kF1), key::extended(key::kLeft), key::plain(key::kTab),
        key::extended(key::kDelete), "b", "\r"},
       "ab.s19",
       "ab",
       4},
  };
  for (const auto& c : cases) {
    StateHost m;
    m.state.settings.lastused = "old";
    for (const auto& k : c.keys) m.script.key(k);
    auto r = test::runRoutine(m, [](Platform& pf, State& st) {
      fileChooser(consoleOf(pf), pf.files, pf.commands, st, ".s19");
    });
    ASSERT_TRUE(r.ended) << r.why;
    EXPECT_EQ(m.state.curfile, c.curfile);
    EXPECT_EQ(m.state.settings.lastused, c.lastused);
    // The row is read untrimmed, so that a NUL echoed from an extended key would be found wherever
    // it landed.
    EXPECT_EQ(m.screen.rowText(11).find('\0'), std::string::npos);
    EXPECT_EQ(m.screen.beeps(), c.beeps) << c.curfile;
  }
}

TEST(FileChooser, EntryStopsAtTheRowsEnd) {
  StateHost m;
  // Columns 5 to 80 hold 76 letters, so the last four of these 80 are refused with a beep each.
  type(m, std::string(80, 'a'));
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowText(11), "    " + std::string(76, 'a'));
    EXPECT_EQ(m.screen.beeps(), 4u);
  });
  // Backspace from a full row still has its column.
  m.script.key(key::plain(key::kBackspace));
  // With 75 letters left the cursor stands at 5 + 75 = 80, still on the row.
  m.script.check([&] { EXPECT_EQ(m.screen.col(), 80); });
  m.script.key(key::plain(key::kEnter));
  auto r = test::runRoutine(m, [](Platform& pf, State& st) {
    fileChooser(consoleOf(pf), pf.files, pf.commands, st, "");
  });
  ASSERT_TRUE(r.ended) << r.why;
  // The refused letters were never stored, so one Backspace takes the 76 down to 75; the empty
  // extension adds nothing.
  EXPECT_EQ(m.state.curfile, std::string(75, 'a'));
}

TEST(FileChooser, WildcardsListThroughDirAndChangeNothing) {
  StateHost m;
  m.writeFile("WORK/pra.asm", "");
  m.writeFile("WORK/prb.asm", "");
  m.writeFile("SRC/demo.s19", "");
  m.state.settings.subdir = "\\WORK\\";
  m.state.settings.lastused = "prog";
  type(m, "pr*.asm");
  m.script.key(key::plain(key::kEnter));
  m.script.when(25, "Press any key to continue");
  m.script.check([&] {
    std::string all;
    for (int r = 1; r <= 24; ++r) all += m.screen.rowText(r);
    EXPECT_NE(all.find("pra.asm"), std::string::npos) << m.screenDump();
    EXPECT_NE(all.find("prb.asm"), std::string::npos);
    EXPECT_EQ(all.find("demo.s19"), std::string::npos);
  });
  // This key answers the chooser's pause after the listing and must not become the first letter of
  // the next entry, which is why the cursor is expected at column 5 below.
  m.script.key(key::plain(' '));
  // Back at the prompt, written over the listing without a clear.
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(10),
              "    Enter new file name (Return for no change, ESC to quit):");
    EXPECT_EQ(m.screen.row(), 11);
    EXPECT_EQ(m.screen.col(), 5);
  });
  // A pattern with a folder of its own goes to "dir" as typed, while "pr*.asm" had the data folder
  // put before it. Unlike the folder of a chosen name, this one does not become the data folder.
  type(m, "\\SRC\\d*.s19");
  m.script.key(key::plain(key::kEnter));
  m.script.when(25, "Press any key to continue");
  m.script.key(key::plain(' '));
  type(m, "half");
  m.script.key(key::plain(key::kEsc));
  auto r = test::runRoutine(m, [](Platform& pf, State& st) {
    fileChooser(consoleOf(pf), pf.files, pf.commands, st, ".asm");
  });
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(m.commands->history(),
            (std::vector<std::string>{"dir \\WORK\\pr*.asm/p", "dir \\SRC\\d*.s19/p"}));
  EXPECT_TRUE(m.state.gaveUp());
  EXPECT_EQ(m.state.settings.subdir, "\\WORK\\");
  EXPECT_EQ(m.state.settings.lastused, "prog");
}

// The prompt after a listing stands on rows of its own: neither the
// listing's lines nor the longer entry typed before it show through.
TEST(FileChooser, ThePromptAfterAListingShowsOnlyWhatIsTypedNext) {
  StateHost m;
  for (int i = 0; i < 30; ++i) m.writeFile("WORK/file" + std::to_string(i) + ".s19", "");
  m.state.settings.subdir = "\\WORK\\";
  m.state.settings.lastused = "prog";
  // A long pattern that finds nothing, then one whose listing takes more
  // than a page (the listing's own pause, then the chooser's).
  type(m, "abcdefghijklmnopqrstuvwxyz*.s19");
  m.script.key(key::plain(key::kEnter));
  m.script.when(25, "Press any key to continue");
  m.script.key(key::plain(' '));
  type(m, "*.s19");
  m.script.key(key::plain(key::kEnter));
  m.script.when(0, "Press any key to continue . . .");
  m.script.key(key::plain(' '));
  m.script.when(25, "Press any key to continue");
  m.script.key(key::plain(' '));
  type(m, "ab");
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(8), "    Current file in use is: \\WORK\\prog");
    // The chooser writes only blanks on row 9, so a line left over from the listing would show up
    // here.
    EXPECT_EQ(m.screen.rowTrimmed(9), "");
    EXPECT_EQ(m.screen.rowTrimmed(10),
              "    Enter new file name (Return for no change, ESC to quit):");
    // The first pattern put 31 characters on this row; without the blanking its tail could still
    // follow the two letters.
    EXPECT_EQ(m.screen.rowTrimmed(11), "    ab");
  });
  m.script.key(key::plain(key::kEsc));
  auto r = test::runRoutine(m, [](Platform& pf, State& st) {
    fileChooser(consoleOf(pf), pf.files, pf.commands, st, ".s19");
  });
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
}

TEST(FileChooser, EscGivesUpAndKeepsTheSettings) {
  StateHost m;
  m.state.settings.subdir = "\\WORK\\";
  m.state.settings.lastused = "prog";
  // A folder and a name are typed, but the entry is taken apart only after Return, so ESC must
  // leave both settings as they were.
  type(m, "\\SRC\\other");
  m.script.key(key::plain(key::kEsc));
  auto r = test::runRoutine(m, [](Platform& pf, State& st) {
    fileChooser(consoleOf(pf), pf.files, pf.commands, st, ".asm");
  });
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(m.state.curfile, "\x1b");
  // The chooser records a key before it acts on it, so the ESC that ends the entry is also the
  // last key.
  EXPECT_EQ(m.state.lastkey, "\x1b");
  EXPECT_EQ(m.state.settings.subdir, "\\WORK\\");
  EXPECT_EQ(m.state.settings.lastused, "prog");
}

}  // namespace
}  // namespace eepgm
