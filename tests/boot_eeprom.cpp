// EEPROM programming on the simulated board: the bytes on the line, the
// progress display, the reports, and what is left in the chip.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "board/debugger.h"
#include "boot/program_eeprom.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "shell/bootstrap_commands.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

// Runs the EEPROM burn command against a simulated board and compares the bytes on the serial
// line, the rows on the screen and the cells left in the chip with what the S-record file asks
// for. A test sets up a TestMachine and queues its key presses in the script before it starts the
// command, since nothing can be typed by hand once the run is under way. The burn helper does this
// for a file's contents and keeps the screen as it stood at the final prompt; tests that end
// elsewhere call runRoutine themselves. Expected line traffic comes from request and requests,
// three bytes for each data byte.
constexpr const char* kPrompt = "Press any key to continue";
constexpr const char* kComplete = "          Programming complete";

// One request of the burn: address high, address low, data.
std::string request(unsigned address, unsigned data) {
  // The braces build the string from three separate characters, so zero bytes count too: address
  // 0800 with data 00 gives 08 00 00, where a C string would stop at the first zero.
  return {static_cast<char>(address >> 8), static_cast<char>(address & 0xFF),
          static_cast<char>(data)};
}

// The requests for `count` bytes from `address`, counting up from `first`.
std::string requests(unsigned address, unsigned count, unsigned first = 0) {
  std::string out;
  for (unsigned i = 0; i < count; ++i) out += request(address + i, (first + i) & 0xFF);
  return out;
}

// An S1 record with a right checksum.
std::string s1(unsigned address, const std::vector<unsigned>& data) {
  // The count covers the two address bytes and the checksum as well as the data, hence the 3. It
  // has to fit in two hex digits, which leaves room for at most 252 data bytes.
  unsigned n = static_cast<unsigned>(data.size()) + 3;
  unsigned sum = n + (address >> 8) + (address & 0xFF);
  std::string line = "S1" + hexDigits(n, 2) + hexDigits(address, 4);
  for (unsigned b : data) {
    line += hexDigits(b, 2);
    sum += b;
  }
  // The checksum is the ones' complement of the low byte of the sum over count, address and data.
  // For the single byte 0A at 0105 the sum is 04 + 01 + 05 + 0A = 14 hex, so the record ends in
  // EB.
  return line + hexDigits(~sum & 0xFF, 2) + "\r\n";
}

std::vector<unsigned> counting(unsigned count, unsigned first = 0) {
  std::vector<unsigned> v;
  for (unsigned i = 0; i < count; ++i) v.push_back((first + i) & 0xFF);
  return v;
}

// What one run of the burn helper leaves behind. The outcome starts as failed, so a run cut off
// before burnCommand returns cannot pass for a completed burn.
struct Burned {
  RunResult run;
  BurnOutcome outcome = BurnOutcome::kFailed;
  std::vector<std::string> rows;  // the screen at the burn's own prompt
};

// Burns PROG.s19 holding `contents`: the prompt that ends the burn is
// answered with a blank after the screen is taken.
Burned burn(TestMachine& m, const std::string& contents, std::string name = "PROG.s19") {
  // The contents go to PROG.s19 whatever the name says, so a test that burns under another name
  // has to write that file itself first.
  m.writeFile("PROG.s19", contents);
  Burned b;
  // These steps go behind those the test has already queued, so keys for the file chooser can come
  // before them. The screen has to be copied before the key is sent, because the key lets the burn
  // go on and end.
  m.script.when(25, kPrompt);
  m.script.check([&] {
    // Screen rows count from 1 and the vector from 0, so rows[1] is the second line of the screen.
    // Row 25 holds the prompt and is left out.
    for (int r = 1; r <= 24; ++r) b.rows.push_back(m.screen.rowTrimmed(r));
  });
  m.script.key(" ");
  b.run = runRoutine(m, [&](Platform& pf, State& st) { b.outcome = burnCommand(pf, st, name); });
  return b;
}

TEST(BootEeprom, TwoRecordsAt0800ShowAsADumpAndBurnInOrder) {
  TestMachine m;
  Burned b = burn(m, makeS19(0x0800, 32));
  ASSERT_TRUE(b.run.ended) << b.run.why << m.screenDump();
  EXPECT_EQ(b.outcome, BurnOutcome::kComplete);
  EXPECT_EQ(m.board->wireFromPc(), requests(0x0800, 32));
  ASSERT_EQ(b.rows.size(), 24u);
  EXPECT_EQ(b.rows[0], "");
  EXPECT_EQ(b.rows[1], "0800 00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F");
  // After sixteen bytes the display already opens the next line with its address. The second
  // record then opens a line of its own, so 0810 shows twice, first alone and then with its data.
  EXPECT_EQ(b.rows[2], "0810");
  EXPECT_EQ(b.rows[3], "0810 10 11 12 13 14 15 16 17 - 18 19 1A 1B 1C 1D 1E 1F");
  EXPECT_EQ(b.rows[4], "0820");
  EXPECT_EQ(b.rows[5], kComplete);
  EXPECT_EQ(b.rows[6], "");
  for (unsigned i = 0; i < 32; ++i) EXPECT_EQ(m.board->peek(0x0800 + i), i);
  EXPECT_EQ(m.state.modname, "ProgramEEPROM");
  EXPECT_FALSE(m.serial->isOpen());
  EXPECT_EQ(m.files->openCount(), 0u);
}

TEST(BootEeprom, LongRecordBreaksItsDisplayOnceAfterSixteenBytes) {
  TestMachine m;
  Burned b = burn(m, s1(0x0800, counting(40)));
  ASSERT_TRUE(b.run.ended) << b.run.why << m.screenDump();
  EXPECT_EQ(m.board->wireFromPc(), requests(0x0800, 40));
  EXPECT_EQ(b.rows[1], "0800 00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F");
  // The line breaks once in a record: the other 24 bytes, 10 to 27, share one row, and no further
  // address line follows them.
  EXPECT_EQ(b.rows[2],
            "0810 10 11 12 13 14 15 16 17 - 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27");
  EXPECT_EQ(b.rows[3], kComplete);
}

TEST(BootEeprom, AddressCarriesIntoTheHighByte) {
  TestMachine m;
  Burned b = burn(m, makeS19(0x08F8, 16, 0x40));
  ASSERT_TRUE(b.run.ended) << b.run.why;
  EXPECT_EQ(m.board->wireFromPc(), requests(0x08F8, 16, 0x40));
  // Seven requests of three bytes come before the one for 08FF, so it starts at offset 21. The six
  // bytes from there are 08 FF 47 09 00 48: the low byte wraps and the high byte goes up by one.
  EXPECT_EQ(m.board->wireFromPc().substr(21, 6), request(0x08FF, 0x47) + request(0x0900, 0x48));
  EXPECT_EQ(b.rows[2], "0908");
}

TEST(BootEeprom, UsesOnlyS1RecordsWhereverTheyStand) {
  TestMachine m;
  Burned b = burn(m,
                  "S00600004844521B\r\n"
                  "S1030800F4\r\n"    // count 03: a line, nothing sent
                  "s1040900AA48\r\n"  // small s: skipped
                  "\r\n"
                  "   S1040810BB28  \r\n"  // indented: used
                  "S5030001FB\r\n"
                  "S9030000FC\r\n"
                  "S1040820CC07\r\n"    // after S9: still used
                  "S104083aab0e\r\n");  // small hex digits: read as capitals
  ASSERT_TRUE(b.run.ended) << b.run.why << m.screenDump();
  EXPECT_EQ(b.outcome, BurnOutcome::kComplete);
  EXPECT_EQ(m.board->wireFromPc(),
            request(0x0810, 0xBB) + request(0x0820, 0xCC) + request(0x083A, 0xAB));
  EXPECT_EQ(b.rows[1], "0800");
  EXPECT_EQ(b.rows[2], "0810 BB");
  EXPECT_EQ(b.rows[3], "0820 CC");
  EXPECT_EQ(b.rows[4], "083A AB");
  EXPECT_EQ(b.rows[5], kComplete);
}

TEST(BootEeprom, FileWithoutDataStillWaitsForTheChipAndCompletes) {
  TestMachine m;
  Burned b = burn(m, "S00600004844521B\r\nS9030000FC\r\n");
  ASSERT_TRUE(b.run.ended) << b.run.why;
  EXPECT_EQ(b.outcome, BurnOutcome::kComplete);
  EXPECT_EQ(m.board->wireFromPc(), "");
  EXPECT_GT(m.board->wireToPc().size(), 0u);  // the chip was reset and answered
  // No record means no address line, so the completion message stands where the dump would begin.
  EXPECT_EQ(b.rows[1], kComplete);
}

TEST(BootEeprom, WrongEchoIsReportedByTheRecordsStartAddress) {
  // One record with one faulty cell. The record's start decides how a wrong echo is treated, which
  // is why 1FF2 and 1FF0 both appear: the two records reach to 1FFF, but the one starting at 1FF2
  // stops the burn and the other does not.
  struct Case {
    unsigned start;
    unsigned count;
    unsigned bad;
    unsigned first;         // the first data byte; they count up
    const char* error_row;  // nullptr: ignored, the burn completes
    const char* sent_row;
    const char* received_row;
    const char* likely_row;  // the likely cause under the report
  };
  // The bad cell reads with bit 0 flipped: set where the file clears it, or
  // clear where it sets it.
  const char* kSetWhereCleared =
      "          Likely: erased but not programmed: programming time, supply, worn cell";
  // 0A has bit 0 clear and reads back as 0B: a bit that programming should have cleared is still
  // set, so the cell looks erased but not programmed. At 0023 the file wants 3 and gets 2: a bit
  // is clear that an erase would have set, so the missing erase is named instead.
  const Case cases[] = {
      {0x0105, 1, 0x0105, 0x0A, "          Error at address 0105", "          Data sent was: A",
       "          Data received was: B", kSetWhereCleared},
      {0x0020, 4, 0x0023, 0x00, "          Error at address 0023", "          Data sent was: 3",
       "          Data received was: 2",
       "          Likely: programmed without erase (Erase switch off?) or a worn cell"},
      {0x1FF2, 14, 0x1FF2, 0x80, "          Error at address 1FF2", "          Data sent was: 80",
       "          Data received was: 81", kSetWhereCleared},
      // A record starting at 1FF0 covers the user vectors and is not reported.
      {0x1FF0, 16, 0x1FF5, 0x00, nullptr, nullptr, nullptr, nullptr},
      {0x0800, 32, 0x0812, 0x00, nullptr, nullptr, nullptr, nullptr},
      // RAM: counted as not verifiable, no failure (see below).
      {0x0050, 4, 0x0051, 0x00, nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    board::Config cfg = TestMachine::defaultBoard();
    cfg.faults.bad_cell = static_cast<int>(c.bad);
    TestMachine m(cfg);
    // s1 puts all the bytes into one record, so the 32 bytes at 0800 also belong to a record that
    // starts there; makeS19 would split them in two.
    Burned b = burn(m, s1(c.start, counting(c.count, c.first)));
    std::string at = hexDigits(c.start, 4);
    ASSERT_TRUE(b.run.ended) << at << b.run.why << m.screenDump();
    if (c.error_row) {
      EXPECT_EQ(b.outcome, BurnOutcome::kFailed) << at;
      // Nothing is sent after the byte that failed.
      EXPECT_EQ(m.board->wireFromPc(), requests(c.start, c.bad - c.start + 1, c.first)) << at;
      auto row = std::find(b.rows.begin(), b.rows.end(), c.error_row);
      ASSERT_NE(row, b.rows.end()) << at << m.screenDump();
      EXPECT_EQ((row - 1)->substr(0, 5), at + " ") << at;  // right below the display line
      EXPECT_EQ(*(row + 1), c.sent_row) << at;
      EXPECT_EQ(*(row + 2), c.received_row) << at;
      EXPECT_EQ(*(row + 3), c.likely_row) << at;
      EXPECT_EQ(std::count(b.rows.begin(), b.rows.end(), kComplete), 0) << at;
    } else {
      // A record in RAM has all its 4 bytes counted as not verifiable, not just the bad one, and
      // the burn still ranks as complete. In the other two cases the 1 bad byte makes the outcome
      // unverified.
      const bool ram = c.start == 0x0050;
      EXPECT_EQ(b.outcome, ram ? BurnOutcome::kComplete : BurnOutcome::kUnverified) << at;
      EXPECT_EQ(m.board->wireFromPc(), requests(c.start, c.count, c.first)) << at;
      auto row = std::find(b.rows.begin(), b.rows.end(), kComplete);
      ASSERT_NE(row, b.rows.end()) << at << m.screenDump();
      EXPECT_EQ(*(row + 1),
                ram ? "          4 bytes in I/O or RAM could not be verified"
                    : "          1 byte(s) did not verify, first at " + hexDigits(c.bad, 4))
          << at;
    }
    EXPECT_FALSE(m.serial->isOpen()) << at;
    EXPECT_EQ(m.files->openCount(), 0u) << at;
  }
}

TEST(BootEeprom, RecordStartingInEeprom1IsCheckedPastIt) {
  // Its bytes from 0200 on go to the bootstrap ROM, which keeps its own.
  TestMachine m;
  uint8_t rom = m.board->peek(0x0200);
  // 0200 is the ninth byte of the record, 01F8 + 8, and is sent as 10 + 8 = 18 hex. If the ROM
  // held 18 there, the echo would match and no error could show.
  ASSERT_NE(rom, 0x18);
  Burned b = burn(m, s1(0x01F8, counting(16, 0x10)));
  ASSERT_TRUE(b.run.ended) << b.run.why << m.screenDump();
  EXPECT_EQ(b.outcome, BurnOutcome::kFailed);
  EXPECT_EQ(m.board->wireFromPc(), requests(0x01F8, 9, 0x10));
  EXPECT_EQ(b.rows[1], "01F8 10 11 12 13 14 15 16 17 - 18");
  EXPECT_EQ(b.rows[2], "          Error at address 0200");
  EXPECT_EQ(b.rows[3], "          Data sent was: 18");
  EXPECT_EQ(b.rows[4], "          Data received was: " + hexText(rom));
  EXPECT_EQ(b.rows[5], "") << "a ROM byte has no likely cause of a cell's";
}

TEST(BootEeprom, UnverifiedMainEepromBytesAreCountedAfterCompletion) {
  // With the Erase switch off, programming only clears bits: cells that
  // held 00 cannot take the new bytes.
  board::Config cfg = TestMachine::defaultBoard();
  cfg.erase = false;
  TestMachine m(cfg);
  // These cells are due to get 32, 33 and 34 hex. Each value has bits set to 1, which a cell at 00
  // cannot gain without an erase, so these three stay wrong.
  for (unsigned a = 0x0812; a <= 0x0814; ++a) m.board->poke(static_cast<uint16_t>(a), 0x00);
  Burned b = burn(m, makeS19(0x0800, 32, 0x20));
  ASSERT_TRUE(b.run.ended) << b.run.why << m.screenDump();
  EXPECT_EQ(b.outcome, BurnOutcome::kUnverified);
  EXPECT_EQ(m.board->wireFromPc(), requests(0x0800, 32, 0x20));
  EXPECT_EQ(b.rows[5], kComplete);
  EXPECT_EQ(b.rows[6], "          3 byte(s) did not verify, first at 0812");
}

TEST(BootEeprom, EchoTimeOutStopsTheBurnAndNamesTheBytesPlaceInItsRecord) {
  struct Case {
    long stop_after;
    double echo_delay;
    const char* number_row;  // nullptr: the burn completes
    std::size_t requests_sent;
  };
  // The 20 bytes make a record of 16 and one of 4. With 18 requests answered the 19th gets no
  // echo, and 19 - 16 = 3 is its place in the second record. The two delays show that the time
  // limit lies between 0.05 and 0.15.
  const Case cases[] = {
      {18, 0, "          while programming # 3 byte(s)", 19},  // 3rd byte of record 2
      {0, 0, "          while programming # 1 byte(s)", 1},
      {-1, 0.15, "          while programming # 1 byte(s)", 1},  // late counts as none
      {-1, 0.05, nullptr, 20},
  };
  for (const Case& c : cases) {
    board::Config cfg = TestMachine::defaultBoard();
    cfg.faults.stop_after = c.stop_after;
    cfg.faults.echo_delay = c.echo_delay;
    TestMachine m(cfg);
    Burned b = burn(m, makeS19(0x0800, 20));
    ASSERT_TRUE(b.run.ended) << b.run.why << m.screenDump();
    EXPECT_EQ(m.board->wireFromPc(), requests(0x0800, 20).substr(0, 3 * c.requests_sent));
    if (!c.number_row) {
      EXPECT_EQ(b.outcome, BurnOutcome::kComplete);
      continue;
    }
    EXPECT_EQ(b.outcome, BurnOutcome::kFailed);
    auto row = std::find(b.rows.begin(), b.rows.end(), "          Error:");
    ASSERT_NE(row, b.rows.end()) << m.screenDump();
    EXPECT_EQ(*(row + 1), "          Time out detected");
    EXPECT_EQ(*(row + 2), c.number_row);
    EXPECT_FALSE(m.serial->isOpen());
    EXPECT_EQ(m.files->openCount(), 0u);
  }
}

TEST(BootEeprom, EscInTheResetWaitSendsNothing) {
  board::Config cfg = TestMachine::defaultBoard();
  // A silent board does not answer its reset, so the command stays in the wait until the scripted
  // ESC arrives.
  cfg.faults.silent = true;
  TestMachine m(cfg);
  m.writeFile("PROG.s19", makeS19(0x0800, 16));
  m.script.when(12, "Press the Reset switch, or <ESC> to quit");
  m.script.pause(3);
  m.script.key(key::plain(key::kEsc));
  std::string name = "PROG.s19";
  // Starts at a value the test does not expect, so kGaveUp can only have come from burnCommand.
  BurnOutcome outcome = BurnOutcome::kComplete;
  RunResult r =
      runRoutine(m, [&](Platform& pf, State& st) { outcome = burnCommand(pf, st, name); });
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(outcome, BurnOutcome::kGaveUp);
  EXPECT_TRUE(m.state.gaveUp());
  EXPECT_EQ(m.board->wireFromPc(), "");
  EXPECT_FALSE(m.serial->isOpen());
  EXPECT_EQ(m.files->openCount(), 0u);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(m.screen.rowTrimmed(row), "") << row;
}

TEST(BootEeprom, MissingFileIsThrownBeforeThePortOpens) {
  // The name rule: a dot anywhere keeps the name as it is.
  const std::pair<const char*, const char*> names[] = {
      {"prog", "prog.s19"},
      {"prog.hex", "prog.hex"},
      {"PROG.", "PROG."},
      {"..\\work\\prog", "..\\work\\prog"},
  };
  for (const auto& [given, opened] : names) {
    TestMachine m;
    // The files named x are there for their folders: the test changes into sub, and ..\work has to
    // exist so that the last name fails for its file and not for its path.
    m.writeFile("sub/x", "");
    m.writeFile("work/x", "");
    m.files->changeDir("sub");
    std::string name = given;
    int number = 0;
    RunResult r = runRoutine(m, [&](Platform& pf, State& st) {
      try {
        burnCommand(pf, st, name);
      } catch (const DosError& e) {
        // Caught inside the routine, so the run itself still ends normally. Without an exception
        // the number stays 0 and the comparison below fails.
        number = e.number();
      }
    });
    ASSERT_TRUE(r.ended) << r.why;
    EXPECT_EQ(number, dos::kFileNotFound) << given;
    EXPECT_EQ(name, opened);
    EXPECT_EQ(m.state.modname, "ProgramEEPROM");
    EXPECT_FALSE(m.serial->isOpen());
    EXPECT_FALSE(m.board->connected());
    EXPECT_EQ(m.board->wireFromPc(), "");
  }
}

TEST(BootEeprom, EmptyNameAsksTheFileChooser) {
  TestMachine m;
  m.writeFile("demo.s19", makeS19(0x0800, 2));
  for (char c : std::string("demo")) m.script.key(key::plain(c));
  // Queued between the typing and Enter, this looks at the state while the chooser is still open;
  // modname becomes ProgramEEPROM once the burn takes over.
  m.script.check([&] { EXPECT_EQ(m.state.modname, "assemble"); });
  m.script.key(key::plain(key::kEnter));
  Burned b = burn(m, "", "");
  ASSERT_TRUE(b.run.ended) << b.run.why << m.screenDump();
  EXPECT_EQ(m.state.curfile, "demo.s19");
  EXPECT_EQ(m.state.modname, "ProgramEEPROM");
  EXPECT_EQ(m.board->wireFromPc(), requests(0x0800, 2));
}

// The built-in board's debugger names addresses by the program burnt last:
// the symbol files eepgm-asm keeps beside it, or none.
TEST(BootEeprom, ABurnLoadsTheProgramsSymbolsIntoTheSimulatedBoard) {
  const auto fixture = [](const char* name) {
    std::ifstream in(std::string(EEPGM_SOURCE_DIR "/tests/fixtures/") + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  TestMachine m;
  m.writeFile("PROG.sym", fixture("demo.sym"));
  m.writeFile("PROG.cdb", fixture("demo.cdb"));
  Burned b = burn(m, fixture("demo.s19"));
  ASSERT_TRUE(b.run.ended) << b.run.why << m.screenDump();
  EXPECT_EQ(b.outcome, BurnOutcome::kComplete);
  // An address between labels is given as the label before it plus the distance: 0812 is 3 past
  // wait, which puts wait at 080F.
  EXPECT_EQ(m.board->debugger().symbols().where(0x0812), "wait+3 (demo.asm:26)");

  m.writeFile("OTHER.s19", makeS19(0x0800, 2));
  // The second burn uses the same board, so the first program's symbols are still loaded when it
  // starts. OTHER.s19 has no symbol files beside it, and the table must come out empty.
  Burned other = burn(m, fixture("demo.s19"), "OTHER.s19");
  ASSERT_TRUE(other.run.ended) << other.run.why << m.screenDump();
  EXPECT_TRUE(m.board->debugger().symbols().empty()) << "no symbols of another program";
}

TEST(BootEeprom, EscInTheFileChooserOpensNothing) {
  TestMachine m;
  m.script.key(key::plain(key::kEsc));
  std::string name;
  BurnOutcome outcome = BurnOutcome::kComplete;
  RunResult r =
      runRoutine(m, [&](Platform& pf, State& st) { outcome = burnCommand(pf, st, name); });
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_EQ(outcome, BurnOutcome::kGaveUp);
  EXPECT_TRUE(m.state.gaveUp());
  EXPECT_FALSE(m.board->connected());
}

TEST(BootEeprom, BadRecordIsReportedAndNothingIsSent) {
  struct Case {
    std::string contents;
    const char* line_row;
  };
  const Case cases[] = {
      {makeS19(0x0800, 32) + "S1130820000102030405060708090A0B0C0D0E00\r\n",
       "          Line 5: the count says 19 bytes, the record holds 18"},
      {"S1040800AA49\r\nS1042020AA0F\r\n",
       "          Line 2: a byte for 2020 lies outside the chip's 0000 to 1FFF"},
      {"S1040800AA49\r\nS10408\r\n",
       "          Line 2: the record is 6 characters long; an S1 record has at least 10"},
  };
  for (const Case& c : cases) {
    TestMachine m;
    // A marker: a file that is refused must not become the current file.
    m.state.curfile = "before";
    Burned b = burn(m, c.contents);
    ASSERT_TRUE(b.run.ended) << b.run.why << m.screenDump();
    EXPECT_EQ(b.outcome, BurnOutcome::kFailed);
    EXPECT_FALSE(m.board->connected());
    EXPECT_EQ(m.board->wireFromPc(), "");
    auto row = std::find(b.rows.begin(), b.rows.end(), c.line_row);
    ASSERT_NE(row, b.rows.end()) << m.screenDump();
    EXPECT_EQ(*(row - 1), "          File PROG.s19 not sent:");
    EXPECT_EQ(m.state.curfile, "before");
    EXPECT_EQ(m.files->openCount(), 0u);
  }
}

std::string readSource(const std::string& rel) {
  // Binary mode keeps the file's line ends as they are. A file that cannot be opened gives an
  // empty string, which the caller has to check for.
  std::ifstream in(std::string(EEPGM_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(BootEeprom, BurnsAFileMadeByAnotherTool) {
  // tests/fixtures/srec_cat_0800.s19 was written by srec_cat 1.64 (Debian's
  // srecord package) from a 100-byte binary holding (7 * i + 3) & 0xFF:
  //   srec_cat fx.bin -binary -offset 0x0800 -o srec_cat_0800.s19 -motorola
  //            -header "eepgm fixture"
  // Records of 32 data bytes, LF line ends, an S5 count record and no S9.
  std::string fixture = readSource("tests/fixtures/srec_cat_0800.s19");
  ASSERT_FALSE(fixture.empty());
  TestMachine m;
  Burned b = burn(m, fixture);
  ASSERT_TRUE(b.run.ended) << b.run.why << m.screenDump();
  EXPECT_EQ(b.outcome, BurnOutcome::kComplete);
  std::string expected;
  // The mask matters from byte 37 on: byte 36 is 7 * 36 + 3 = 255, or FF, and byte 37 is 262,
  // which wraps to 06.
  for (unsigned i = 0; i < 100; ++i) expected += request(0x0800 + i, (7 * i + 3) & 0xFF);
  EXPECT_EQ(m.board->wireFromPc(), expected);
  for (unsigned i = 0; i < 100; ++i) EXPECT_EQ(m.board->peek(0x0800 + i), (7 * i + 3) & 0xFF);
}

}  // namespace
}  // namespace eepgm::test
