// RAM load and run on the simulated board: the bytes on the line, the
// progress display, the limit, the reports and the test program's answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "boot/program_ram.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "shell/bootstrap_commands.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

// A load that fails ends at this prompt on row 25, and load() waits for it there before it takes
// the screen. A load that completes returns without it, which the first test checks.
constexpr const char* kPrompt = "Press any key to continue";
constexpr const char* kComplete = "     Programming complete, program loaded and running.";

// The requests of a RAM load of `count` bytes counting up from `first`.
std::string loadRequests(unsigned count, unsigned first = 0) {
  // Each request is three bytes: a zero, the RAM address and the data. The addresses rise by one
  // from 7D whatever `first` is, so loadRequests(16, 0xA0) begins 00 7D A0 and ends 00 8C AF. The
  // address byte holds up to a count of 131, where it reaches FF.
  std::string out;
  for (unsigned i = 0; i < count; ++i) {
    out += '\0';
    out += static_cast<char>(0x7D + i);
    out += static_cast<char>((first + i) & 0xFF);
  }
  return out;
}

// This byte goes out once, after the last request. A test that expects the requests without it on
// the line therefore also shows that the program was not started.
const std::string kStart = "\xFF";

struct Loaded {
  RunResult run;
  std::vector<std::string> rows;  // the screen when the load ended
};

// The screen's rows 1 to 24.
std::vector<std::string> rowsOf(const TestMachine& m) {
  std::vector<std::string> rows;
  // Screen rows count from 1 and the vector from 0, so row 14 is found at rows[13]. Row 25 is not
  // kept, and tests that need it read the machine's screen directly.
  for (int r = 1; r <= 24; ++r) rows.push_back(m.screen.rowTrimmed(r));
  return rows;
}

// Loads `name` holding `contents`, a load that fails: its prompt is
// answered with a blank after the screen is taken.
Loaded load(TestMachine& m, const std::string& contents, std::string name = "PROG.s19") {
  // With empty contents no file is written, and the command is left to look for the name by
  // itself.
  if (!contents.empty()) m.writeFile(name, contents);
  Loaded l;
  // The steps are queued before the routine runs and keep this order: the rows have to be taken
  // while the prompt is up, before the blank lets the command go on.
  m.script.when(25, kPrompt);
  m.script.check([&] { l.rows = rowsOf(m); });
  m.script.key(" ");
  // loadCommand may extend the name it is given, and here it changes only this helper's own copy.
  // The missing-file test needs to see that change, so it calls the command with a string of its
  // own.
  l.run = runRoutine(m, [&](Platform& pf, State& st) { loadCommand(pf, st, name); });
  return l;
}

// Loads `name` holding `contents`, a load that completes: it has no prompt,
// and the screen is taken when it returns.
Loaded loadCompleting(TestMachine& m, const std::string& contents, std::string name = "PROG.s19") {
  if (!contents.empty()) m.writeFile(name, contents);
  Loaded l;
  // There is no prompt to hang a script step on, so the rows are taken inside the routine,
  // straight after the command returns.
  l.run = runRoutine(m, [&](Platform& pf, State& st) {
    loadCommand(pf, st, name);
    l.rows = rowsOf(m);
  });
  return l;
}

// Gives the index of the first row that equals the whole text, or rows.size() when there is none.
// With no rows at all it gives 0, and the callers' ASSERT_LT(at, rows.size()) still fails, as 0 is
// not below 0.
std::size_t find(const std::vector<std::string>& rows, const std::string& text) {
  return static_cast<std::size_t>(std::find(rows.begin(), rows.end(), text) - rows.begin());
}

TEST(BootRam, LoadsFrom7DWhateverTheRecordsAddressAndStarts) {
  TestMachine m;
  // The records say 0100, yet the first byte, A0, is expected at 7D: the file's own address plays
  // no part in where the bytes go.
  Loaded l = loadCompleting(m, makeS19(0x0100, 16, 0xA0));
  ASSERT_TRUE(l.run.ended) << l.run.why << m.screenDump();
  EXPECT_EQ(m.board->wireFromPc(), loadRequests(16, 0xA0) + kStart);
  ASSERT_EQ(l.rows.size(), 24u);
  EXPECT_EQ(l.rows[13], "         Programming in process");
  EXPECT_EQ(l.rows[14], "A0  A1  A2  A3  A4  A5  A6  A7  A8  A9  AA  AB  AC  AD  AE  AF");
  EXPECT_EQ(l.rows[15], "");
  EXPECT_EQ(l.rows[16], kComplete);
  EXPECT_EQ(m.state.curfile, "");  // unchanged: no failure
  EXPECT_EQ(m.state.modname, "programRAM");
  // The stored rows stop at 24, so the prompt's row is read from the live screen.
  EXPECT_EQ(m.screen.rowText(25).find(kPrompt), std::string::npos) << "no prompt follows a load";
  EXPECT_FALSE(m.serial->isOpen());
  EXPECT_EQ(m.files->openCount(), 0u);
}

TEST(BootRam, ShortRecordsShareADisplayLine) {
  TestMachine m;
  // Each record's count, 08, covers two address bytes, five data bytes and the checksum. The ten
  // data bytes are shown side by side on row 15, not five to a row.
  Loaded l = loadCompleting(m, "S10800000001020304ED\r\nS10800050506070809CF\r\n");
  ASSERT_TRUE(l.run.ended) << l.run.why;
  EXPECT_EQ(m.board->wireFromPc(), loadRequests(10) + kStart);
  EXPECT_EQ(l.rows[14], "00  01  02  03  04  05  06  07  08  09");
  // Ten values leave the display line of sixteen unfinished, so the closing text comes on the very
  // next row. After a full line, as in the test above, one empty row stands between them.
  EXPECT_EQ(l.rows[15], kComplete);
}

TEST(BootRam, NinetySevenBytesLoadAndNinetyEightAreRefusedBeforeTheLastGoesOut) {
  {
    TestMachine m;
    Loaded l = loadCompleting(m, makeS19(0x0100, 97));
    ASSERT_TRUE(l.run.ended) << l.run.why << m.screenDump();
    EXPECT_EQ(m.board->wireFromPc(), loadRequests(97) + kStart);
    // Byte 96, counted from 0, is the last that fits: 7D + 60 = DD, with data 60 as the values
    // count up from 0. Its request starts at offset 288. The length 3 is given because the literal
    // begins with a zero byte, which would otherwise end the string at once.
    EXPECT_EQ(m.board->wireFromPc().substr(3 * 96, 3), std::string("\0\xDD\x60", 3));
    EXPECT_EQ(m.board->peek(0xDD), 0x60);
    EXPECT_NE(find(l.rows, kComplete), l.rows.size()) << m.screenDump();
  }
  {
    TestMachine m;
    // The limit is met while sending, not before: the 97 bytes that fit are already on the line
    // when the 98th is refused.
    Loaded l = load(m, makeS19(0x0100, 98));
    ASSERT_TRUE(l.run.ended) << l.run.why << m.screenDump();
    // Nothing goes to DE and no start byte follows.
    EXPECT_EQ(m.board->wireFromPc(), loadRequests(97));
    std::size_t at = find(l.rows, "          File too long, more than  97  bytes");
    ASSERT_LT(at, l.rows.size()) << m.screenDump();
    EXPECT_EQ(l.rows[at - 1], "");
    EXPECT_EQ(l.rows[at + 1], "          Command aborted");
    EXPECT_EQ(m.screen.beeps(), 1u);
    EXPECT_TRUE(m.state.gaveUp());
    EXPECT_FALSE(m.serial->isOpen());
  }
}

TEST(BootRam, WrongEchoNamesTheRamAddressTheByteWentTo) {
  // The two cases are the first byte and the fifth. For 81, k is 4, so five requests go out, the
  // data sent is 34 and the value read back is 35.
  for (unsigned bad : {0x7Du, 0x81u}) {
    board::Config cfg = TestMachine::defaultBoard();
    cfg.faults.bad_cell = static_cast<int>(bad);
    TestMachine m(cfg);
    Loaded l = load(m, makeS19(0x0000, 8, 0x30));
    ASSERT_TRUE(l.run.ended) << l.run.why << m.screenDump();
    unsigned k = bad - 0x7D;
    // The load stops at the first wrong echo: the request for the bad cell is the last thing on
    // the line, and no start byte follows.
    EXPECT_EQ(m.board->wireFromPc(), loadRequests(k + 1, 0x30));
    std::size_t at = find(l.rows, "     Error with 68HC805B6 device");
    ASSERT_LT(at, l.rows.size()) << m.screenDump();
    EXPECT_EQ(l.rows[at + 1], "");
    EXPECT_EQ(l.rows[at + 2], "     May be a bad RAM at location $" + hexText(bad));
    EXPECT_EQ(l.rows[at + 3], "     data to be programmed was: $" + hexText(0x30 + k));
    // The simulated bad cell gives its data back with the lowest bit turned over, hence the
    // exclusive or with 1.
    EXPECT_EQ(l.rows[at + 4], "     data read from memory was: $" + hexText((0x30 + k) ^ 1));
    EXPECT_EQ(l.rows[at + 5], "     Verify switch setting and try again.");
    EXPECT_EQ(m.screen.beeps(), 1u);
    EXPECT_TRUE(m.state.gaveUp());
  }
}

TEST(BootRam, NoEchoIsReported) {
  board::Config cfg = TestMachine::defaultBoard();
  // The board answers two requests and then falls silent. The third is sent and gets no echo, so
  // three are on the line and a fourth is not tried.
  cfg.faults.stop_after = 2;
  TestMachine m(cfg);
  Loaded l = load(m, makeS19(0x0000, 8));
  ASSERT_TRUE(l.run.ended) << l.run.why << m.screenDump();
  EXPECT_EQ(m.board->wireFromPc(), loadRequests(3));
  std::size_t at = find(l.rows, "          68HC805 does not respond");
  ASSERT_LT(at, l.rows.size()) << m.screenDump();
  EXPECT_EQ(l.rows[at - 1], "");
  EXPECT_EQ(l.rows[at + 1], "          Remove programming voltage");
  EXPECT_TRUE(m.state.gaveUp());
  EXPECT_FALSE(m.serial->isOpen());
}

TEST(BootRam, FileWithoutRecordsSendsOnlyTheStartByte) {
  TestMachine m;
  // Only a header record and an end record: neither brings data to load. The load still counts as
  // complete, and the display line for the data stays empty.
  Loaded l = loadCompleting(m, "S00600004844521B\r\nS9030000FC\r\n");
  ASSERT_TRUE(l.run.ended) << l.run.why;
  EXPECT_EQ(m.board->wireFromPc(), kStart);
  EXPECT_EQ(l.rows[14], "");
  EXPECT_EQ(l.rows[15], kComplete);
}

std::string readSource(const std::string& rel) {
  // Binary mode keeps the file's line ends as they are. A file that cannot be opened gives an
  // empty string, which the caller has to check.
  std::ifstream in(std::string(EEPGM_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A program that never sends:  7D: 20 FE  BRA *
const char* kSilentProgram = "S105007D20FE5F\r\nS9030000FC\r\n";

TEST(BootRam, TestProgramThatAnswersIsRunning) {
  std::string kxtest = readSource("data/KXTEST.s19");
  ASSERT_FALSE(kxtest.empty()) << "data/KXTEST.s19 is missing";
  TestMachine m;
  // Set to a known text beforehand, so the check below shows that a load which succeeds leaves it
  // alone.
  m.state.curfile = "before";
  // It is the name kTestProgram that makes the command wait for an answer from the program; the
  // same wait is absent for other names, as the "loop.s19" test shows.
  Loaded l = loadCompleting(m, kxtest, kTestProgram);
  ASSERT_TRUE(l.run.ended) << l.run.why << m.screenDump();
  EXPECT_NE(find(l.rows, kComplete), l.rows.size()) << m.screenDump();
  EXPECT_EQ(m.state.curfile, "before");
  EXPECT_EQ(m.board->wireFromPc().back(), '\xFF');
}

TEST(BootRam, SilentTestProgramIsReported) {
  TestMachine m;
  Loaded l = load(m, kSilentProgram, kTestProgram);
  ASSERT_TRUE(l.run.ended) << l.run.why << m.screenDump();
  // Both data bytes and the start byte go out, because silence can be noticed only once the
  // program has been started. The completion text is held back until the answer, so it must not be
  // on the screen.
  EXPECT_EQ(m.board->wireFromPc(), std::string("\0\x7D\x20\0\x7E\xFE", 6) + kStart);
  std::size_t at = find(l.rows, "Device not responding");
  ASSERT_LT(at, l.rows.size()) << m.screenDump();
  EXPECT_EQ(l.rows[at + 1], "Test program not running");
  EXPECT_EQ(l.rows[at + 2], "Check connections or restore KXTEST.S19 file");
  EXPECT_EQ(l.rows[at + 3], "from master copy and try again.");
  EXPECT_EQ(find(l.rows, kComplete), l.rows.size());
  // Unlike the limit and the wrong echo, this report comes without a beep.
  EXPECT_EQ(m.screen.beeps(), 0u);
  EXPECT_TRUE(m.state.gaveUp());
  EXPECT_FALSE(m.serial->isOpen());
}

TEST(BootRam, OtherProgramsAreNotWaitedFor) {
  TestMachine m;
  // The same silent program as above completes under another name: the choice to wait rests on the
  // name, not on the contents.
  Loaded l = loadCompleting(m, kSilentProgram, "loop.s19");
  ASSERT_TRUE(l.run.ended) << l.run.why;
  EXPECT_NE(find(l.rows, kComplete), l.rows.size()) << m.screenDump();
  EXPECT_FALSE(m.state.gaveUp());
}

TEST(BootRam, SmallLetterDataIsRefusedBeforeTheBoardIsTouched) {
  TestMachine m;
  // The fault is in the second line, behind a good header. The file is read through before the
  // port is opened, so the board is not even connected; the line number in the report counts from
  // 1 and includes the header.
  Loaded l = load(m, "S00600004844521B\r\nS1040000aa51\r\n");
  ASSERT_TRUE(l.run.ended) << l.run.why;
  EXPECT_FALSE(m.board->connected());
  EXPECT_EQ(m.board->wireFromPc(), "");
  std::size_t at = find(l.rows, "          File PROG.s19 not loaded:");
  ASSERT_LT(at, l.rows.size()) << m.screenDump();
  EXPECT_EQ(l.rows[at + 1],
            "          Line 2: the data holds small letters; write its digits in capitals");
  EXPECT_TRUE(m.state.gaveUp());
  EXPECT_EQ(m.files->openCount(), 0u);
}

TEST(BootRam, EscInTheResetWaitGivesUp) {
  board::Config cfg = TestMachine::defaultBoard();
  // A silent board sends no byte, so the command stays in the reset wait until the key comes.
  cfg.faults.silent = true;
  TestMachine m(cfg);
  m.writeFile("PROG.s19", makeS19(0x0000, 4));
  m.script.when(10, "Reset programming board, or ESC to quit");
  m.script.key(key::plain(key::kEsc));
  std::string name = "PROG.s19";
  // load() does not fit here, because giving up in the reset wait brings no closing prompt for it
  // to answer.
  RunResult r = runRoutine(m, [&](Platform& pf, State& st) { loadCommand(pf, st, name); });
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_TRUE(m.state.gaveUp());
  EXPECT_EQ(m.board->wireFromPc(), "");
  EXPECT_FALSE(m.serial->isOpen());
  EXPECT_EQ(m.files->openCount(), 0u);
}

TEST(BootRam, MissingFileIsThrownUnderItsName) {
  TestMachine m;
  m.state.modname = "terminal";
  // Any value other than "programRAM" will do: the check at the end then shows that the command
  // had set its own name before it threw.
  std::string name = "absent";
  int number = 0;
  RunResult r = runRoutine(m, [&](Platform& pf, State& st) {
    // Caught inside the routine, so the run ends normally and the number can be compared outside
    // it.
    try {
      loadCommand(pf, st, name);
    } catch (const DosError& e) {
      number = e.number();
    }
  });
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(number, dos::kFileNotFound);
  // The extension is added to the caller's own string, so after the throw the caller holds the
  // name that was really looked for.
  EXPECT_EQ(name, "absent.s19");
  EXPECT_EQ(m.state.modname, "programRAM");
  EXPECT_FALSE(m.board->connected());
}

}  // namespace
}  // namespace eepgm::test
