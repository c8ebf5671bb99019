// The memory dump on the test machine: the page choice, the requests the
// chip receives, the rows on the screen and the ways out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keys.h"
#include "shell/bootstrap_commands.h"
#include "support/byte_text.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

const std::string kEsc = "\x1b";
const std::string kPagePause = "Press any key to continue or ESC to quit";
// The 29 blanks matter: both prompts start with the same 25 characters, so comparing those alone
// would also accept the longer ESC prompt. At 54 characters this text covers the 40 of kPagePause
// and tells the two apart.
const std::string kPlainPause = "Press any key to continue" + std::string(29, ' ');

// The request for one cell: page, low address, $FF.
std::string request(int page, int low) {
  // The braces build the string from three separate characters, so a page or address of 0 stays in
  // it as a NUL byte. Building it from a C string would end at that byte.
  return std::string{static_cast<char>(page), static_cast<char>(low), '\xff'};
}

// The row of the screen that starts with `label`, without its trailing
// blanks, or "" when none does.
std::string rowStarting(const Screen& s, const std::string& label) {
  for (int r = 1; r <= Screen::kRows; ++r)
    if (s.rowText(r).compare(0, label.size(), label) == 0) return s.rowTrimmed(r);
  return "";
}

// Rows of the test machine's board as it starts: its main EEPROM and
// EEPROM1 erased, the start of bootstrap ROM 2 zero.
const std::string kErasedText = "   ................";
const std::string kErased = "FF FF FF FF FF FF FF FF - FF FF FF FF FF FF FF FF" + kErasedText;
const std::string kZeros = "00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00   ................";

// Each case queues its whole script first and then runs the command against it. The checks capture
// locals by reference, so those must outlive runRoutine().
TEST(DumpPageChoice, AnswersThatEndBeforeThePortOpens) {
  struct Case {
    std::string answer;
    bool refused;  // "Address out of range"; else straight back to the menu
  };
  // "!" has the value -15: no page either.
  const Case cases[] = {{"1F$", false}, {"$", false}, {"", false},    {"$$", false},
                        {"100", true},  {"20", true}, {"$020", true}, {"!", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("answer \"" + c.answer + "\"");
    TestMachine m;
    m.script.when(22, "Enter hex number (from $0 to $1F):? ");
    typeLine(m.script, c.answer);
    // Starts as true so that the later EXPECT_FALSE also fails when the check at the message never
    // ran.
    bool connected_at_message = true;
    if (c.refused) {
      m.script.when(8, "Address out of range");
      m.script.check([&] {
        connected_at_message = m.board->connected();
        EXPECT_EQ(m.screen.rowTrimmed(8), "    Address out of range");
        EXPECT_EQ(m.screen.rowText(25).substr(0, kPlainPause.size()), kPlainPause);
      });
      m.script.key(" ");
    }
    RunResult r = runRoutine(m, dumpCommand);
    ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
    EXPECT_TRUE(m.script.empty());
    EXPECT_EQ(m.board->wireFromPc(), "");
    if (c.refused) {
      EXPECT_FALSE(connected_at_message);
      EXPECT_EQ(m.screen.rowTrimmed(8), "    Address out of range");
    } else {
      // No reset wait was shown: the memory map is still there.
      EXPECT_EQ(m.screen.rowTrimmed(5), "68HC805B6 memory map:");
    }
  }
}

TEST(DumpPageChoice, MemoryMapScreenAndAcceptedAnswers) {
  struct Case {
    std::string answer;
    int page;
    std::string first_row;  // the page's first row on the screen
  };
  const Case cases[] = {
      {"$1F", 0x1F, "1F00  " + kZeros}, {"1F", 0x1F, "1F00  " + kZeros},
      {"1f", 0x1F, "1F00  " + kZeros},  {"11", 0x11, "1100  " + kErased},
      {"1E", 0x1E, "1E00  " + kErased}, {"$$A", 0x0A, "A00  " + kErased},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("answer \"" + c.answer + "\"");
    TestMachine m;
    std::vector<std::string> map;
    m.script.when(22, "Enter hex number (from $0 to $1F):? ");
    m.script.check([&] {
      for (int r = 1; r <= 22; ++r) map.push_back(m.screen.rowTrimmed(r));
    });
    typeLine(m.script, c.answer);
    m.script.when(25, kPagePause);
    m.script.key(kEsc);
    RunResult r = runRoutine(m, dumpCommand);
    ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
    const std::string label = c.first_row.substr(0, c.first_row.find(' ') + 2);
    EXPECT_EQ(rowStarting(m.screen, label), c.first_row) << m.screenDump();
    EXPECT_EQ(m.board->wireFromPc().substr(0, 3), request(c.page, 0));
    EXPECT_EQ(m.board->wireFromPc().size(), 256u * 3);
    EXPECT_FALSE(m.board->connected());
    ASSERT_EQ(map.size(), 22u);
    const std::vector<std::string> expected = {
        "",
        "",
        "",
        "",
        "68HC805B6 memory map:",
        "",
        "   To dump:                                 Enter:",
        " -----------                                -----",
        " $00 - $1F     : I/O                           0",
        " $20 - $4F     : User EEPROM6 (48 bytes)       0",
        " $50 - $BF     : RAM                           0",
        " $83 - $E4     : User RAM in bootstrap mode    0",
        " $C0 - $FF     : Stack                         0",
        " $100          : Option EEPROM1 protection     1",
        " $101 - $1FF   : EEPROM1                       1",
        " $200 - $27F   : Bootstrap ROM 1               2",
        " $800 - $1EFF  : Main EEPROM6 area             8 to 1E",
        " $1F00 - $1FEF : Bootstrap ROM 2               1F",
        " $1FE0 - $1FEF : Bootstrap Vectors ROM         1F",
        " $1FF0 - $1FFF : User vector EEPROM            1F",
        "",
        "Enter hex number (from $0 to $1F):?",
    };
    EXPECT_EQ(map, expected);
  }
}

TEST(Dump, PageZeroSkipsItsMiddleWithoutRequests) {
  TestMachine m;
  // Cells in the skipped range show $FF whatever they hold; those above it
  // are read.
  m.board->poke(0x0020, 0x41);
  m.board->poke(0x0090, 0x41);
  m.board->poke(0x00A1, 0x7E);
  std::vector<std::string> rows;
  typeLine(m.script, "0");
  m.script.when(25, kPagePause);
  m.script.check([&] {
    for (int r = 1; r <= 18; ++r) rows.push_back(m.screen.rowTrimmed(r));
  });
  m.script.key(kEsc);
  RunResult r = runRoutine(m, dumpCommand);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();

  std::string wire;
  for (int low = 0; low <= 0xFF; ++low)
    if (low < 0x08 || low > 0x82) wire += request(0, low);
  EXPECT_EQ(m.board->wireFromPc(), wire);

  // The ports' pins read 0; the RAM from $83 holds the zeros of the start
  // but for the bytes put there.
  ASSERT_EQ(rows.size(), 18u);
  EXPECT_EQ(rows[0], "00  00 00 00 00 00 00 00 00 - FF FF FF FF FF FF FF FF" + kErasedText);
  EXPECT_EQ(rows[1], "010  " + kErased);
  EXPECT_EQ(rows[2], "020  FF FF FF FF FF FF FF FF - FF FF FF FF FF FF FF FF   ................");
  EXPECT_EQ(rows[8], "080  FF FF FF 00 00 00 00 00 - 00 00 00 00 00 00 00 00   ................");
  EXPECT_EQ(rows[9], "090  41 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00   A...............");
  EXPECT_EQ(rows[9].substr(0, 8), "090  41 ");
  EXPECT_EQ(rows[9][57], 'A');
  EXPECT_EQ(rows[10], "0A0  00 7E 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00   .~..............");
  EXPECT_EQ(rows[10][58], '~');
  EXPECT_EQ(rows[15], "0F0  " + kZeros);
  EXPECT_EQ(rows[16], "");  // the empty line under the page
  EXPECT_EQ(m.screen.row(), 18);
  EXPECT_FALSE(m.board->connected());
}

TEST(Dump, PagesFollowOnAndPageTwoStopsAt27FThenEight) {
  TestMachine m;
  typeLine(m.script, "1");
  std::vector<std::string> at_pause;
  // Queues one prompt: wait for it, note the label of the lowest dump row, then press the key.
  // Calls must follow the order of the pages, because at_pause fills in script order.
  auto pauseAndGoOn = [&](const std::string& key) {
    m.script.when(25, kPagePause);
    // The prompt is on row 25; the page's last row is the lowest one with
    // text above it.
    m.script.check([&] {
      // Starting at row 24 keeps the prompt itself out of the search.
      int last = 24;
      while (last > 1 && m.screen.rowTrimmed(last).empty()) --last;
      at_pause.push_back(m.screen.rowText(last).substr(0, 5));
    });
    m.script.key(key);
  };
  pauseAndGoOn(" ");   // page 1
  pauseAndGoOn("x");   // page 2
  pauseAndGoOn(kEsc);  // page 8
  RunResult r = runRoutine(m, dumpCommand);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_EQ(at_pause, (std::vector<std::string>{"1F0  ", "270  ", "8F0  "}));
  std::string wire;
  for (int low = 0; low <= 0xFF; ++low) wire += request(1, low);
  // Page 2 is read to $27F, 128 cells, and the next request is for page 8. The three pages make
  // 640 requests in all.
  for (int low = 0; low <= 0x7F; ++low) wire += request(2, low);
  for (int low = 0; low <= 0xFF; ++low) wire += request(8, low);
  EXPECT_EQ(m.board->wireFromPc(), wire);
  // Page 8 follows page 2's empty line directly.
  int first8 = 0;
  // The row is searched for because the earlier pages have moved the text on the screen, so its
  // position is not a fixed number.
  for (int row = 1; row <= Screen::kRows; ++row)
    if (m.screen.rowText(row).compare(0, 5, "800  ") == 0) first8 = row;
  // The checks below look at the two rows above this one, which exist only from row 3 on. An
  // unfound label leaves 0 and stops the test here.
  ASSERT_GT(first8, 2);
  EXPECT_EQ(m.screen.rowTrimmed(first8 - 1), "");
  EXPECT_EQ(m.screen.rowText(first8 - 2).substr(0, 5), "270  ");
  EXPECT_FALSE(m.board->connected());
}

TEST(Dump, AfterPage1FAnyKeyEndsWithTheThreeLines) {
  for (const std::string& key : {std::string(" "), kEsc}) {
    SCOPED_TRACE(key == kEsc ? "ESC" : "a blank");
    TestMachine m;
    typeLine(m.script, "1E");
    m.script.when(25, kPagePause);
    m.script.key(" ");
    m.script.when(25, kPagePause);
    m.script.check([&] {
      EXPECT_EQ(rowStarting(m.screen, "1F00  "), "1F00  " + kZeros);
      EXPECT_EQ(rowStarting(m.screen, "1FF0  "), "1FF0  " + kErased);
    });
    m.script.key(key);
    RunResult r = runRoutine(m, dumpCommand);
    ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
    int row = m.screen.row();
    EXPECT_EQ(m.screen.rowTrimmed(row - 3), "Out of memory error.");
    EXPECT_EQ(m.screen.rowTrimmed(row - 2), "Check your assembly file.");
    EXPECT_EQ(m.screen.rowTrimmed(row - 1), "Command interrupted.");
    EXPECT_EQ(m.board->wireFromPc().size(), 2u * 256 * 3);
    EXPECT_FALSE(m.board->connected());
  }
}

TEST(Dump, TextColumnShowsDotsForControlCodesAndFF) {
  TestMachine m;
  const uint8_t bytes[] = {0x0D, 0x1B, 0xFF, 0x41, 0x80, 0xFE, 0x20, 0x7F};
  for (int i = 0; i < 8; ++i) m.board->poke(static_cast<uint16_t>(0x101 + i), bytes[i]);
  typeLine(m.script, "1");
  m.script.when(25, kPagePause);
  m.script.key(kEsc);
  RunResult r = runRoutine(m, dumpCommand);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  std::string row = rowStarting(m.screen, "100  ");
  EXPECT_EQ(row.substr(0, 34), "100  FF 0D 1B FF 41 80 FE 20 - 7F ");
  // Bytes 128 to 254 are cells of their own; the mirror draws their glyphs.
  EXPECT_EQ(row.substr(58, 8), "...A\x80\xFE \x7F");
  EXPECT_EQ(m.screen.cell(1, 63), 0x80);
}

TEST(Dump, ChipThatStopsAnsweringLeavesThePartialRow) {
  board::Config config = TestMachine::defaultBoard();
  config.faults.stop_after = 20;
  TestMachine m(config);
  typeLine(m.script, "1");
  m.script.when(0, "68HC805B6 not responding");
  m.script.check([&] {
    EXPECT_FALSE(m.board->connected());
    EXPECT_EQ(m.screen.rowText(25).substr(0, kPlainPause.size()), kPlainPause);
  });
  m.script.key(" ");
  RunResult r = runRoutine(m, dumpCommand);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_EQ(m.screen.rowTrimmed(1), "100  " + kErased);
  std::string partial = m.screen.rowTrimmed(2);
  EXPECT_EQ(partial.size(), 5u + 4 * 3 - 1) << partial;
  EXPECT_EQ(partial.substr(0, 5), "110  ");
  EXPECT_EQ(m.screen.rowTrimmed(3), "68HC805B6 not responding");
  // The unanswered request was the last one sent.
  EXPECT_EQ(m.board->wireFromPc().size(), 21u * 3);
  EXPECT_EQ(m.board->wireFromPc().substr(60), request(1, 0x14));
}

// The page pause waits on the open port with nothing more to show: once
// its prompt is on the terminal the wait has no end but a key (a run whose
// script ends there ends with it, not after a day of frames).
TEST(Dump, ThePagePauseIsPresentedAndThenWaitsForAKeyAlone) {
  TestMachine m;
  m.script.when(22, "Enter hex number (from $0 to $1F):? ");
  typeLine(m.script, "8");
  m.script.when(25, kPagePause);
  RunResult r = runRoutine(m, dumpCommand);
  ASSERT_FALSE(r.ended);
  EXPECT_EQ(r.why, "the script has ended") << m.screenDump();
  EXPECT_TRUE(m.board->connected());
  EXPECT_EQ(m.screen.rowText(25).substr(0, kPagePause.size()), kPagePause);
  EXPECT_FALSE(m.presenter.pending()) << "the pause was never presented";
}

// The silent board keeps the command in its reset wait until ESC arrives. An empty wire shows that
// no cell is requested before the wait is over, and gaveUp() that the state records the way out.
TEST(Dump, EscDuringTheResetWaitSendsNothing) {
  board::Config config = TestMachine::defaultBoard();
  config.faults.silent = true;
  TestMachine m(config);
  typeLine(m.script, "5");
  m.script.when(10, "Reset programming board, or ESC to quit");
  m.script.pause(2);
  m.script.key(kEsc);
  RunResult r = runRoutine(m, dumpCommand);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_TRUE(m.state.gaveUp());
  EXPECT_EQ(m.board->wireFromPc(), "");
  EXPECT_FALSE(m.board->connected());
}

// A program in RAM that goes on sending while the port is closed (the timer
// sample's digits): what it sent then is gone, and the next dump's reset
// wait is answered by the reset, so that every cell shows at its address.
TEST(Dump, AfterTheTimerSampleRanWithThePortClosedThePageIsRight) {
  TestMachine m;
  m.writeFile("TIMER.S19", readText(EEPGM_SOURCE_DIR "/data/timer.s19"));
  m.script.when(22, "Enter hex number (from $0 to $1F):? ");
  typeLine(m.script, "8");
  std::vector<std::string> rows;
  m.script.when(25, kPagePause);
  m.script.check([&] {
    for (int r = 1; r <= 2; ++r) rows.push_back(m.screen.rowTrimmed(r));
  });
  m.script.key(kEsc);
  RunResult r = runRoutine(m, [&](Platform& pf, State& st) {
    std::string name = "TIMER.S19";
    loadCommand(pf, st, name);
    ASSERT_TRUE(m.board->programRunning());
    // Three digits' time with the port closed.
    pf.waiter.wait(pf.clock.now() + 3.3);
    dumpCommand(pf, st);
  });
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "800  " + kErased);
  EXPECT_EQ(rows[1], "810  " + kErased);
  EXPECT_EQ(rows[0].substr(0, 14), "800  FF FF FF ") << "an erased page";
}

}  // namespace
}  // namespace eepgm::test
