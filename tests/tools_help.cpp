// The help viewer on the test machine: sections, pages and Page Up, the
// final prompt, the not-found screen; and the shipped help file's layout.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/keys.h"
#include "support/scenario.h"
#include "tools/help_viewer.h"

namespace eepgm::test {
namespace {

const std::string kEsc = "\x1b";
const std::string kPageUp = key::extended(key::kPageUp);
const std::string kPagePrompt =
    "Press any key to continue, Page Up for previous screen or ESC to quit";
const std::string kFinalPrompt = "Press any key to quit Help, or Page up to restart";

const char* kHelp =
    "0\r\n"
    " 1 zero\r\n"
    "1 the rest of a marker line is never shown\r\n"
    " 1 one: page one, line one\r\n"
    "   one: page one, line two\r\n"
    "\r\n"
    " 2 one: page two\r\n"
    "   one: page two, more\r\n"
    " 3 one: page three\r\n"
    " 4 one: page four\r\n"
    "3\r\n"
    " 1 three: the only page\r\n"
    "   three: a line longer than the screen "
    "..................................................>wrapped\r\n"
    "X not a marker, but it ends the body\r\n"
    "   never shown\r\n"
    "7\r\n"
    "   seven: before a page of one blank\r\n"
    " \r\n"
    "   seven: after it\r\n";

// Runs the viewer on section `section` of kHelp with the given steps.
RunResult view(TestMachine& m, int section) {
  return runRoutine(m, [section](Platform& pf, State& st) {
    helpViewer(consoleOf(pf), pf.files, pf.commands, st.settings.help_directory, st.lastkey,
               section);
  });
}

// The page on the screen: rows 1 to 24, trimmed, with the empty rows at
// the end dropped.
std::vector<std::string> page(const TestMachine& m) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 24; ++r) rows.push_back(m.screen.rowTrimmed(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

using Rows = std::vector<std::string>;
const Rows kOnePageOne = {"", "", "", " 1 one: page one, line one", "   one: page one, line two"};
const Rows kOnePageOneAgain = {
    "", "", "", "", " 1 one: page one, line one", "   one: page one, line two"};
const Rows kOnePageTwo = {"", "", "", "", " 2 one: page two", "   one: page two, more"};
const Rows kOnePageThree = {"", "", "", "", " 3 one: page three"};
const Rows kOnePageFour = {"", "", "", "", " 4 one: page four"};

TEST(HelpViewer, PagesForwardAndPageUpWalksBackToTheStart) {
  TestMachine m;
  m.state.settings.help_directory = "\\HELP\\";
  m.writeFile("HELP/eepgm.hlp", kHelp);
  Script& s = m.script;
  auto expectPage = [&](const Rows& rows) {
    s.when(25, kPagePrompt);
    s.check([&m, rows] { EXPECT_EQ(page(m), rows) << m.screenDump(); });
  };
  expectPage(kOnePageOne);  // from row 4, the empty line kept
  s.key(" ");
  expectPage(kOnePageTwo);  // later pages from row 5
  s.key(" ");
  expectPage(kOnePageThree);
  s.key(kPageUp);
  expectPage(kOnePageTwo);
  s.key(kPageUp);
  expectPage(kOnePageOneAgain);  // page 1 brought back starts at row 5
  s.key(kPageUp);
  expectPage(kOnePageOne);  // Page Up on page 1 shows the section anew
  s.key(" ");
  s.key(" ");
  s.key(" ");
  s.when(25, kFinalPrompt);  // the next marker ends page 4
  s.check([&] {
    EXPECT_EQ(page(m), kOnePageFour);
    EXPECT_EQ(m.files->openCount(), 0u);
    EXPECT_FALSE(m.screen.cursorVisible());
  });
  s.key(kPageUp);  // restart from the final prompt
  expectPage(kOnePageOne);
  s.key(kEsc);
  RunResult r = view(m, 1);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  // ESC leaves at once: no final prompt, the page prompt cleared itself.
  EXPECT_EQ(m.screen.rowTrimmed(25), "");
  EXPECT_EQ(m.files->openCount(), 0u);
  EXPECT_TRUE(m.commands->history().empty());
}

TEST(HelpViewer, BodyEndsAtALineWithoutALeadingBlankAndLongLinesWrap) {
  TestMachine m;
  m.writeFile("eepgm.hlp", kHelp);
  m.script.when(25, kFinalPrompt);
  m.script.check([&] {
    std::string wide =
        "   three: a line longer than the screen "
        "..................................................>wrapped";
    EXPECT_EQ(page(m),
              (Rows{"", "", "", " 1 three: the only page", wide.substr(0, 80), wide.substr(80)}));
  });
  m.script.key(kEsc);  // at the final prompt, like any key
  RunResult r = view(m, 3);
  EXPECT_TRUE(r.ended) << r.why;
  EXPECT_EQ(m.screen.rowTrimmed(25), kFinalPrompt);  // not erased
}

TEST(HelpViewer, ALineOfOneBlankStartsAPageAndIsItsFirstLine) {
  TestMachine m;
  m.writeFile("eepgm.hlp", kHelp);
  m.script.when(25, kPagePrompt);
  m.script.check([&] {
    EXPECT_EQ(page(m), (Rows{"", "", "", "   seven: before a page of one blank"}));
  });
  m.script.key(" ");
  m.script.when(25, kFinalPrompt);  // the end of the file ends section 7
  m.script.check([&] { EXPECT_EQ(page(m), (Rows{"", "", "", "", "", "   seven: after it"})); });
  m.script.key(" ");
  RunResult r = view(m, 7);
  EXPECT_TRUE(r.ended) << r.why;
}

TEST(HelpViewer, PageUpThatFindsNoDigitShowsTheFilesLastLine) {
  TestMachine m;
  // Page 1 lacks its "1" line, so Page Up on page 2 searches to the end.
  m.writeFile("eepgm.hlp",
              "5\r\n   five: page one\r\n 2 five: page two\r\n 3 five: page three\r\n"
              "6\r\n   six\r\n   the last line of the file\r\n");
  m.script.when(25, kPagePrompt);
  m.script.key(" ");
  m.script.when(5, " 2 five: page two");
  m.script.key(kPageUp);
  m.script.when(25, kFinalPrompt);
  m.script.check([&] {
    EXPECT_EQ(page(m), (Rows{"", "", "", "", "   the last line of the file"}));
  });
  m.script.key(" ");
  RunResult r = view(m, 5);
  EXPECT_TRUE(r.ended) << r.why << m.screenDump();
}

TEST(HelpViewer, SectionNotInTheFileGivesOnlyTheFinalPrompt) {
  TestMachine m;
  m.writeFile("eepgm.hlp", kHelp);
  m.screen.print("old text");
  m.script.when(25, kFinalPrompt);
  m.script.check([&] { EXPECT_TRUE(page(m).empty()) << m.screenDump(); });
  m.script.key(" ");
  RunResult r = view(m, 9);
  EXPECT_TRUE(r.ended) << r.why;
}

TEST(HelpViewer, MissingOrEmptyFileShowsNotFoundAndLeavesNoFileBehind) {
  for (bool empty_file_there : {false, true}) {
    SCOPED_TRACE(empty_file_there ? "an empty file" : "no file");
    TestMachine m;
    m.writeFile("HELP/other", "");
    if (empty_file_there) m.writeFile("HELP/eepgm.hlp", "");
    m.state.settings.help_directory = "\\HELP\\";
    m.script.when(25, "Press any key to continue");
    m.script.check([&] {
      EXPECT_EQ(page(m),
                (Rows{"", "", "", "", "", "", "", "", "",
                      "          Help file not found:", "          " + m.root() + "/HELP/eepgm.hlp",
                      "          Make sure EEPGM.HLP is on the disk, then set its folder",
                      "          with command 7, option 7 of the main menu.  The settings",
                      "          are kept in config.KX in the folder eepgm was started in."}));
      EXPECT_EQ(m.files->openCount(), 0u);
      EXPECT_TRUE(m.commands->history().empty());  // removed after the key
    });
    m.script.key(" ");
    RunResult r = view(m, 1);
    ASSERT_TRUE(r.ended) << r.why;
    // Only an empty file is removed: a missing one was never made, as the
    // file is only opened for reading.
    EXPECT_EQ(m.commands->history(), empty_file_there
                                         ? std::vector<std::string>{"del \\HELP\\eepgm.hlp"}
                                         : std::vector<std::string>{});
    EXPECT_FALSE(m.fileExists("HELP/eepgm.hlp"));
  }
}

TEST(HelpViewer, HelpDirectoryThatDoesNotExistIsAFailureForTheHandler) {
  TestMachine m;
  m.state.settings.help_directory = "\\NOWHERE\\";
  m.state.modname = "terminal";
  try {
    view(m, 1);
    ADD_FAILURE() << "no failure";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), dos::kPathNotFound);
  }
  EXPECT_EQ(m.state.modname, "terminal");  // the viewer records no name
}

// The help file that ships: plain ASCII lines that fit the screen, the four
// sections the program shows, and pages that fit between their first row
// and the prompt, numbered so that Page Up finds them.
TEST(HelpFile, ShippedFileHasTheSectionsAndPagesThatFitTheScreen) {
  std::ifstream in(std::string(EEPGM_SOURCE_DIR) + "/data/eepgm.hlp", std::ios::binary);
  ASSERT_TRUE(in) << "data/eepgm.hlp";
  std::string line;
  int line_no = 0;
  char section = 0;
  int page_no = 0, page_lines = 0;
  std::string sections;
  auto endPage = [&] {
    if (!section) return;
    // Pages start on row 5 (page 1 too, when Page Up brings it back); a
    // line ended on row 24 would scroll the page, so the last one stands on
    // row 23.
    const int room = 19;
    EXPECT_LE(page_lines, room) << "section " << section << " page " << page_no;
  };
  while (std::getline(in, line)) {
    ++line_no;
    SCOPED_TRACE("line " + std::to_string(line_no));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 80u);
    for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << "not plain ASCII";
    if (!line.empty() && line[0] != ' ') {
      endPage();
      ASSERT_TRUE(line[0] >= '0' && line[0] <= '9') << "a marker line: " << line;
      section = line[0];
      sections += section;
      page_no = 0;
      page_lines = 0;
      continue;
    }
    if (!section) continue;
    char col2 = line.size() >= 2 ? line[1] : (line.empty() ? ' ' : 0);
    if (page_no == 0) {
      EXPECT_EQ(col2, '1') << "a section starts with its \"1\" line";
      page_no = 1;
    } else if (col2 != ' ' && col2 != '1') {
      endPage();
      ++page_no;
      EXPECT_EQ(col2, '0' + page_no) << "page-start lines carry their page's digit";
      page_lines = 0;
    } else {
      EXPECT_NE(col2, '1') << "only the first line of a section has 1 in column 2";
    }
    ++page_lines;
  }
  endPage();
  EXPECT_EQ(sections, "0137");
}

TEST(HelpFile, PageUpOnPageTwoOfEachSectionBringsBackPageOne) {
  std::ifstream in(std::string(EEPGM_SOURCE_DIR) + "/data/eepgm.hlp", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  for (int section : {0, 1, 3, 7}) {
    SCOPED_TRACE(section);
    TestMachine m;
    m.writeFile("eepgm.hlp", text.str());
    std::string first;
    m.script.when(25, kPagePrompt);
    m.script.check([&] { first = m.screen.rowTrimmed(4); });
    m.script.key(" ");
    m.script.when(25, kPagePrompt);
    m.script.check([&] { EXPECT_EQ(m.screen.rowTrimmed(5).substr(0, 2), " 2"); });
    m.script.key(kPageUp);
    m.script.when(25, kPagePrompt);
    m.script.check([&] {
      EXPECT_EQ(m.screen.rowTrimmed(4), "");
      EXPECT_EQ(m.screen.rowTrimmed(5), first);
    });
    m.script.key(kEsc);
    RunResult r = view(m, section);
    EXPECT_TRUE(r.ended) << r.why << m.screenDump();
  }
}

}  // namespace
}  // namespace eepgm::test
