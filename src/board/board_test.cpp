#include "board/board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/frame.h"
#include "support/byte_text.h"
#include "support/temp_folder.h"

namespace eepgm::board {
namespace {

// Without line timing a byte takes no frame time, so an answer can be received at the very `now`
// at which its cause happened.
Config instant() {
  Config c;
  c.line_timing = false;
  return c;
}

// A board on an instant line, opened by the PC in the bootstrap format and
// past its first byte.
class BoardProtocol : public ::testing::Test {
 protected:
  explicit BoardProtocol(Config c = instant()) : board(std::move(c)) {}

  // Takes the reset byte off the line; left there, it would come back in front of the first
  // answer. A failed ASSERT leaves this helper but not the test that called it.
  void open(const LineFormat& format = {}) {
    board.connect(format, now);
    board.reset(now);
    ASSERT_EQ(board.receive(8, now), bytes({0x00})) << "the first byte after reset";
  }
  /// One request; returns everything that came back.
  std::string ask(int hi, int lo, int data) {
    board.send(bytes({hi, lo, data}), now);
    // Moves the clock 1 ms per request, so a test's requests run forward in time. Up to 8 bytes
    // are taken below, so a surplus byte would show in the comparison.
    now += 0.001;
    return board.receive(8, now);
  }

  // gtest builds a new fixture for each test, so memory, mode and fault settings never carry over
  // from one test to the next.
  Board board;
  double now = 100.0;
};

TEST_F(BoardProtocol, FirstByteComesOnlyAtTheReset) {
  board.connect({}, now);
  EXPECT_EQ(board.nextEvent(now), std::numeric_limits<double>::infinity())
      << "an open resets nothing";
  EXPECT_EQ(board.available(now + 60), 0u);
  board.reset(now + 60);
  EXPECT_EQ(board.receive(8, now + 60), bytes({0x00}));
  EXPECT_EQ(board.nextEvent(now + 60), std::numeric_limits<double>::infinity());
  EXPECT_EQ(board.wireToPc(), bytes({0x00}));
}

TEST_F(BoardProtocol, ResetByteIsConfigurable) {
  board.config().reset_byte = 0x5A;
  board.connect({}, now);
  board.reset(now);
  EXPECT_EQ(board.receive(8, now), bytes({0x5A}));
}

TEST_F(BoardProtocol, BurnsReadsBackAndADumpDisturbsNothing) {
  open();
  // The first request after a reset chooses the mode. This one is not for $007D, so $FF as data
  // will mean "read" for the rest of the session.
  EXPECT_EQ(ask(0x08, 0x00, 0x5A), bytes({0x5A}));
  EXPECT_EQ(ask(0x08, 0x01, 0x00), bytes({0x00}));
  EXPECT_EQ(board.peek(0x0800), 0x5A);
  // Reading is a request with data $FF.
  EXPECT_EQ(ask(0x08, 0x00, 0xFF), bytes({0x5A}));
  EXPECT_EQ(ask(0x08, 0x02, 0xFF), bytes({0xFF})) << "erased EEPROM";
  EXPECT_EQ(board.peek(0x0800), 0x5A);
  // Four requests of three bytes, in order; the peeks between them put nothing on the wire.
  EXPECT_EQ(board.wireFromPc(),
            bytes({0x08, 0x00, 0x5A, 0x08, 0x01, 0x00, 0x08, 0x00, 0xFF, 0x08, 0x02, 0xFF}));
}

TEST_F(BoardProtocol, ProgrammingModeByArea) {
  struct Case {
    uint16_t address;
    // What a request with data $FF reads from the cell before anything is written to it.
    uint8_t before;
    uint8_t answer;  // to the data $A5
  };
  // The first row must not be $007D, or the session would be a RAM load and the $FF requests would
  // store. Where a write is dropped, the answer is the old content: $1FE0 reads $1F and still
  // answers $1F to $A5.
  const Case cases[] = {
      {0x0020, 0xFF, 0xA5},  // user EEPROM
      {0x0100, 0xFF, 0xA5},  // option byte
      {0x01FF, 0xFF, 0xA5},  // EEPROM1
      {0x1EFF, 0xFF, 0xA5},  // main EEPROM
      {0x1FFE, 0xFF, 0xA5},  // user vectors
      {0x0090, 0x00, 0xA5},  // RAM
      {0x0005, 0x00, 0xA5},  // an I/O register (DDRB)
      {0x0200, 0x00, 0x00},  // bootstrap ROM 1: dropped
      {0x1F00, 0x00, 0x00},  // bootstrap ROM 2
      {0x1FE0, 0x1F, 0x1F},  // bootstrap vectors
      {0x0400, 0x00, 0x00},  // nothing there
      {0x000F, 0x0C, 0x0C},  // SCCR2: the ROM keeps its line
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // The read has to come first, since the write on the next line changes the cell in the
    // writable areas.
    EXPECT_EQ(ask(c.address >> 8, c.address & 0xFF, 0xFF), bytes({c.before}));
    EXPECT_EQ(ask(c.address >> 8, c.address & 0xFF, 0xA5), bytes({c.answer}));
  }
}

TEST_F(BoardProtocol, ThirteenAddressLines) {
  open();
  // The top three address bits are ignored: $2820 & $1FFF = $0820, so the byte is found there by
  // peek and by a plain request.
  EXPECT_EQ(ask(0x28, 0x20, 0x42), bytes({0x42}));
  EXPECT_EQ(board.peek(0x0820), 0x42);
  EXPECT_EQ(ask(0x08, 0x20, 0xFF), bytes({0x42}));
}

// A first request for $007D selects the RAM load, where $FF is data like any other value. Writing
// $12 and then $FF to $007E tells storing from reading: a read would have answered $12.
TEST_F(BoardProtocol, RamLoadStoresEveryByteFFIncluded) {
  open();
  EXPECT_EQ(ask(0x00, 0x7D, 0xFF), bytes({0xFF}));
  EXPECT_EQ(ask(0x00, 0x7E, 0x12), bytes({0x12}));
  EXPECT_EQ(ask(0x00, 0x7E, 0xFF), bytes({0xFF}));
  EXPECT_EQ(board.peek(0x007D), 0xFF);
  EXPECT_EQ(board.peek(0x007E), 0xFF);
}

TEST_F(BoardProtocol, InProgrammingModeFFOnlyReads) {
  open();
  // Starting at $0090 selects programming mode, which then holds until the next reset.
  EXPECT_EQ(ask(0x00, 0x90, 0x12), bytes({0x12}));
  EXPECT_EQ(ask(0x00, 0x7D, 0x34), bytes({0x34})) << "$7D later does not change the mode";
  EXPECT_EQ(ask(0x00, 0x90, 0xFF), bytes({0x12}));
  EXPECT_EQ(ask(0x00, 0x7D, 0xFF), bytes({0x34}));
}

TEST_F(BoardProtocol, EachResetStartsAFreshMode) {
  open();
  EXPECT_EQ(ask(0x00, 0x90, 0x12), bytes({0x12}));
  board.disconnect(now);
  open();
  // The first request after the new reset is for $007D, so the mode is chosen again. In the old
  // mode the $FF to $0090 would have been a read and would not have left $FF as stored data.
  EXPECT_EQ(ask(0x00, 0x7D, 0x56), bytes({0x56}));
  EXPECT_EQ(ask(0x00, 0x90, 0xFF), bytes({0xFF})) << "a RAM load now";
}

TEST_F(BoardProtocol, BytesBeforeTheOpenAndAfterTheCloseAreLost) {
  open();
  // A whole request whose answer is never collected. It must not turn up while the port is closed,
  // nor ahead of the reset byte of the next session.
  board.send(bytes({0x08, 0x00, 0x11}), now);
  board.disconnect(now);
  EXPECT_EQ(board.available(now + 1), 0u);
  board.connect({}, now + 1);
  board.reset(now + 1);
  EXPECT_EQ(board.receive(8, now + 1), bytes({0x00}));
}

TEST_F(BoardProtocol, EraseOffOnlyClearsBits) {
  // Without the erase step a write can turn ones into zeros but not back: $F0 & $3C = $30. On the
  // erased cell the first write still gives $F0, because $FF & $F0 = $F0.
  board.config().erase = false;
  open();
  EXPECT_EQ(ask(0x08, 0x00, 0xF0), bytes({0xF0}));
  EXPECT_EQ(ask(0x08, 0x00, 0x3C), bytes({0x30})) << "old & new";
  EXPECT_EQ(ask(0x00, 0x90, 0x3C), bytes({0x3C})) << "RAM is not EEPROM";
  // The setting acts on the running session; no reset is needed before the next write is erased
  // first and stores $3C whole.
  board.config().erase = true;
  EXPECT_EQ(ask(0x08, 0x00, 0x3C), bytes({0x3C}));
}

// The fault swallows the reset byte as well as the answers, so open() cannot be used here: it
// would fail waiting for that byte.
TEST_F(BoardProtocol, SilentChipNeverAnswers) {
  board.config().faults.silent = true;
  board.connect({}, now);
  board.reset(now);
  EXPECT_EQ(board.available(now + 10), 0u);
  board.send(bytes({0x08, 0x00, 0xFF}), now + 10);
  EXPECT_EQ(board.available(now + 11), 0u);
  EXPECT_EQ(board.nextEvent(now + 11), std::numeric_limits<double>::infinity());
}

TEST_F(BoardProtocol, BadCellReadsBackWrong) {
  board.config().faults.bad_cell = 0x0105;
  // The fault flips bits in the answer and not in the cell: $33 ^ $10 = $23 on the line, while
  // peek still finds $33.
  board.config().faults.bad_xor = 0x10;
  open();
  EXPECT_EQ(ask(0x01, 0x04, 0x33), bytes({0x33}));
  EXPECT_EQ(ask(0x01, 0x05, 0x33), bytes({0x23}));
  EXPECT_EQ(board.peek(0x0105), 0x33) << "the cell itself holds the byte";
}

TEST_F(BoardProtocol, LostCellEchoesTheByteButKeepsNothing) {
  board.config().faults.lost_cell = 0x0810;
  open();
  EXPECT_EQ(ask(0x08, 0x10, 0x5A), bytes({0x5A})) << "the echo is right";
  // The echo of a write proves nothing about the cell; it takes this second request, with data
  // $FF, to show that the byte was lost.
  EXPECT_EQ(ask(0x08, 0x10, 0xFF), bytes({0xFF})) << "the read-back finds the erased cell";
  EXPECT_EQ(board.peek(0x0810), 0xFF);
  EXPECT_EQ(ask(0x08, 0x11, 0x5A), bytes({0x5A}));
  EXPECT_EQ(board.peek(0x0811), 0x5A) << "its neighbour keeps its byte";
}

TEST_F(BoardProtocol, LateEchoComesAfterTheDelay) {
  // Only answers are late: open() below still gets the reset byte at once.
  board.config().faults.echo_delay = 0.15;
  open();
  board.send(bytes({0x08, 0x00, 0x77}), now);
  EXPECT_DOUBLE_EQ(board.nextEvent(now), now + 0.15);
  EXPECT_EQ(board.available(now + 0.149), 0u);
  EXPECT_EQ(board.receive(8, now + 0.15), bytes({0x77}));
}

TEST_F(BoardProtocol, StopsAnsweringAfterNRequests) {
  // The reset byte does not count towards the two; the third request is the first to get nothing.
  board.config().faults.stop_after = 2;
  open();
  EXPECT_EQ(ask(0x00, 0x90, 0xFF), bytes({0x00}));
  EXPECT_EQ(ask(0x00, 0x91, 0xFF), bytes({0x00}));
  EXPECT_EQ(ask(0x00, 0x92, 0xFF), "");
  EXPECT_EQ(ask(0x00, 0x92, 0xFF), "");
}

// ---- programs in RAM -------------------------------------------------------

std::string kxtest() { return s1Data(readText(EEPGM_SOURCE_DIR "/data/KXTEST.s19")); }

/// Moves `now` on from event to event until a byte has reached the PC.
void await(Board& board, double& now) {
  // Does nothing if a byte is already waiting. The limit of 100 steps ends the loop for a program
  // that has events but never sends; the caller's receive then comes back empty.
  for (int i = 0; i < 100 && board.available(now) == 0; ++i) {
    double next = board.nextEvent(now);
    ASSERT_TRUE(std::isfinite(next)) << "nothing will come";
    // An event that is not later than `now` would keep the loop on the same spot.
    ASSERT_GT(next, now);
    now = next;
  }
}

/// Loads `program` at $007D as the RAM loader does, each byte's echo checked,
/// and sends the start byte.
void loadAndStart(Board& board, double& now, const std::string& program) {
  // This must be the first traffic after a reset, so that the request for $007D selects the RAM
  // load; otherwise a $FF inside the program would be read instead of stored.
  for (std::size_t i = 0; i < program.size(); ++i) {
    // The high address byte stays $00, so the low byte limits a program to $007D-$00FF. The cast
    // to uint8_t keeps bytes from $80 up from turning negative where char is signed.
    board.send(bytes({0x00, static_cast<int>(0x7D + i), static_cast<uint8_t>(program[i])}), now);
    await(board, now);
    ASSERT_EQ(board.receive(8, now), program.substr(i, 1)) << "echo of byte " << i;
  }
  // Stands where the next request's high address byte would be. It gets no echo, so the next byte
  // to arrive is the program's own.
  board.send(bytes({0xFF}), now);
}

TEST(BoardKxtest, FitsTheRamLoadAndStartsAt7D) {
  std::string program = kxtest();
  ASSERT_FALSE(program.empty());
  EXPECT_LE(program.size(), 97u);
  std::string text = readText(EEPGM_SOURCE_DIR "/data/KXTEST.s19");
  // An S1 record begins with its type (2 characters) and its count (2), so characters 4 to 7 are
  // the load address.
  EXPECT_EQ(text.substr(0, 8).substr(4), "007D");
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) EXPECT_EQ(line.substr(0, 2), "S1") << line;
}

TEST(BoardSamples, TheShippedSourcesAssembleToTheShippedRecords) {
  if (std::system("command -v sdas6808 >/dev/null 2>&1 && command -v sdld6808 >/dev/null 2>&1") !=
      0)
    GTEST_SKIP() << "sdas6808 and sdld6808 are not installed";
  namespace fs = std::filesystem;
  for (const std::string name : {"KXTEST", "timer"}) {
    SCOPED_TRACE(name);
    const test::TempFolder folder("eepgm-sample");
    const fs::path dir = folder.path();
    fs::copy_file(EEPGM_SOURCE_DIR "/data/" + name + ".asm", dir / (name + ".asm"));
    std::string cmd = "cd " + dir.string() + " && " EEPGM_SOURCE_DIR "/tools/eepgm-asm " + name +
                      ".asm >list 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readText((dir / "list").string());
    std::string built = readText((dir / (name + ".s19")).string());
    EXPECT_NE(built.find("S1"), std::string::npos);
    EXPECT_EQ(s1Data(built), s1Data(readText(EEPGM_SOURCE_DIR "/data/" + name + ".s19")));
  }
}

// The test program loaded and started through the bootstrap ROM, on the
// line that the board check and then the terminal use.
class BoardProgram : public BoardProtocol {
 protected:
  explicit BoardProgram(Config c = instant()) : BoardProtocol(std::move(c)) {}
  void start() {
    open();
    loadAndStart(board, now, kxtest());
    await(board, now);
    // Takes the program's opening byte off the line, or echo() would return it in front of the
    // text.
    ASSERT_EQ(board.receive(8, now), ">") << "the program sends at once";
    ASSERT_TRUE(board.programRunning());
  }
  /// Sends `text` and collects what comes back until the line falls quiet.
  std::string echo(const std::string& text) {
    board.send(text, now);
    std::string got = board.receive(64, now);
    // Steps from event to event until nothing more is due. The limit ends the loop for a program
    // that never falls idle.
    for (int i = 0; i < 1000; ++i) {
      double next = board.nextEvent(now);
      if (!std::isfinite(next)) break;
      now = next;
      got += board.receive(64, now);
    }
    return got;
  }
};

TEST_F(BoardProgram, KxtestSendsOneByteThenEchoes) {
  start();
  EXPECT_EQ(echo("Hello, board\r"), "Hello, board\r");
  // With the program running, $00 and $FF are plain data and no longer part of a request.
  EXPECT_EQ(echo(bytes({0x00, 0xFF, 0x80})), bytes({0x00, 0xFF, 0x80}));
}

TEST_F(BoardProgram, WaitingForAKeyCostsNothing) {
  start();
  EXPECT_EQ(board.nextEvent(now), std::numeric_limits<double>::infinity());
  Board::Stats before = board.stats();
  now += 3600;  // an hour at the terminal without a key
  EXPECT_EQ(board.available(now), 0u);
  Board::Stats after = board.stats();
  // The program's polling loop is passed over instead of being run: an hour without a key takes
  // fewer than ten instructions.
  EXPECT_LT(after.instructions - before.instructions, 10u);
  EXPECT_GE(after.cycles - before.cycles, 3600u * 2'000'000u) << "the hour passed for the CPU";
  EXPECT_EQ(echo("x"), "x");
}

TEST_F(BoardProgram, OpensInAnyFormatLeaveTheProgramRunningUntilReset) {
  start();
  // 'A' (two ones) has parity 0 and 'C' (three) parity 1: the chip's 8-bit
  // receiver takes the parity bit as bit 7.
  struct Case {
    LineFormat format;
    uint8_t sci_c;
  };
  // 'C' is $43 with three ones: even parity adds a 1, which arrives as bit 7 and makes $C3, and
  // odd parity adds a 0 and leaves $43. The program echoes all eight bits, so the parity goes back
  // as it came and the PC still reads "C".
  for (const Case& c : {Case{{9600, 'E', 7, 1}, 0xC3}, Case{{9600, 'N', 8, 1}, 0x43},
                        Case{{}, 0x43}, Case{{9600, 'O', 7, 1}, 0x43}}) {
    board.disconnect(now);
    now += 5;
    board.connect(c.format, now);
    now += 1;
    EXPECT_TRUE(board.programRunning()) << "no reset came";
    EXPECT_EQ(board.receive(8, now), "");
    EXPECT_EQ(echo("A"), "A");
    EXPECT_EQ(echo("C"), "C");
    // $11 is the chip's serial data register; it still holds the last byte received.
    EXPECT_EQ(board.peek(0x11), c.sci_c);
  }
  board.reset(now);
  EXPECT_EQ(board.receive(8, now), bytes({0x00})) << "Reset: the bootstrap ROM again";
  EXPECT_FALSE(board.programRunning());
}

TEST_F(BoardProgram, UserSwitchRunsTheProgramInEeprom) {
  // KXTEST has no absolute jumps, so it runs from EEPROM as well: burnt at
  // $0800 with the reset vector pointing at it.
  board.config().bootstrap = false;
  std::string program = kxtest();
  for (std::size_t i = 0; i < program.size(); ++i)
    board.poke(static_cast<uint16_t>(0x0800 + i), static_cast<uint8_t>(program[i]));
  // The vector is stored high byte first: $08 then $00 gives $0800.
  board.poke(0x1FFE, 0x08);
  board.poke(0x1FFF, 0x00);
  board.connect({}, now);
  // The switch and the vector must be in place by now, since the reset decides where the CPU
  // starts. start() is no use here: it expects the bootstrap ROM's byte.
  board.reset(now);
  now = board.nextEvent(now);
  await(board, now);
  EXPECT_TRUE(board.programRunning());
  EXPECT_EQ(board.receive(8, now), ">") << "no bootstrap byte first";
  EXPECT_EQ(echo("ok"), "ok");
}

TEST_F(BoardProgram, InterruptDrivenEchoSleepsInWait) {
  // $7D  A6 2C     lda  #$2C      ; TE, RE and RIE
  // $7F  B7 0F     sta  SCCR2
  // $81  9A        cli
  // $82  8F  loop: wait
  // $83  20 FD     bra  loop
  // $85  B6 10 isr: lda SCSR      ; the two steps that clear RDRF
  // $87  B6 11     lda  SCDR
  // $89  B7 11     sta  SCDR      ; echo
  // $8B  80        rti
  const std::string program = bytes(
      {0xA6, 0x2C, 0xB7, 0x0F, 0x9A, 0x8F, 0x20, 0xFD, 0xB6, 0x10, 0xB6, 0x11, 0xB7, 0x11, 0x80});
  // The program loads at $007D and its handler is the ninth byte: $7D + 8 = $85. The vector is
  // poked in before open() and must survive the reset there.
  board.poke(0x1FF2, 0x00);  // the SCI vector
  board.poke(0x1FF3, 0x85);
  open();
  loadAndStart(board, now, program);
  EXPECT_EQ(echo("wake"), "wake");
  Board::Stats before = board.stats();
  now += 60;
  EXPECT_EQ(board.nextEvent(now), std::numeric_limits<double>::infinity());
  // A minute asleep in `wait` takes hardly an instruction, and the echo below shows that a byte
  // still wakes the CPU.
  EXPECT_LT(board.stats().instructions - before.instructions, 10u);
  EXPECT_EQ(echo("up"), "up");
}

TEST_F(BoardProgram, ABusyProgramIsRunInSlices) {
  // $7D  20 FE  here: bra here   ; not an SCI poll: the board cannot skip it
  open();
  loadAndStart(board, now, bytes({0x20, 0xFE}));
  now += 0.01;
  double next = board.nextEvent(now);
  EXPECT_GT(next, now);
  // A program that is neither asleep nor polling the line gets a finite next event at most 2 ms
  // ahead, so the caller comes back often enough to keep it running.
  EXPECT_LE(next, now + 0.002);
  // 0.01 s at 2 MHz is 20,000 cycles. The margin of 10 also means that loading the program adds
  // next to nothing to the count.
  EXPECT_NEAR(static_cast<double>(board.stats().cycles), 0.01 * 2e6, 10)
      << "every cycle up to now was run";
  EXPECT_EQ(board.stats().skipped_cycles, 0u);
}

TEST_F(BoardProgram, APcThatDoesNotReadKeepsOnlyWhatItsBufferHolds) {
  // $7D  A6 55     lda #$55
  // $7F  0F 10 FD  brclr 7,$10,$7F   ; until TDRE
  // $82  B7 11     sta $11
  // $84  20 F9     bra $7F
  open();
  loadAndStart(board, now, bytes({0xA6, 0x55, 0x0F, 0x10, 0xFD, 0xB7, 0x11, 0x20, 0xF9}));
  // Two seconds of a chip sending without end (on an instant line, some
  // 160,000 bytes a second) to a PC that reads nothing:
  // its side keeps its buffer's worth, the rest is lost on the line.
  now += 2;
  const std::size_t kept = board.available(now);
  EXPECT_EQ(kept, 64u * 1024u);
  EXPECT_EQ(board.receive(kept + 1, now), std::string(kept, 'U'));
  // Once read, the bytes come again.
  now += 0.5;
  EXPECT_GT(board.available(now), 0u);
  EXPECT_EQ(board.receive(1, now), "U");
}

// ---- the line ----------------------------------------------------------------

Config timed() {
  Config c;
  c.line_timing = true;
  return c;
}

// 2,000,000 / 208 is about 9615 baud, 0.16 % faster than the PC's 9600. Ten bits take 1.04 ms, so
// times must use the rate of the side that sends.
constexpr double kChipBaud = 2'000'000.0 / (16 * 13);

TEST(BoardLine, ARequestTakesItsFourBytesOnTheLine) {
  Board board(timed());
  double now = 50.0;
  board.connect({}, now);
  board.reset(now);
  // Worked out before await() moves `now` on.
  double first = now + 10 / kChipBaud;
  await(board, now);
  EXPECT_NEAR(now, first, 1e-9) << "the reset, then the byte's ten bits";
  EXPECT_EQ(board.receive(8, now), bytes({0x00}));

  // Two requests sent together: the second one's bytes follow the first's.
  double sent = now + 0.01;
  now = sent;
  board.send(bytes({0x08, 0x00, 0x42, 0x08, 0x01, 0x43}), sent);
  await(board, now);
  // Three request bytes of 10 bits at the PC's rate take 3.125 ms, and the answer's ten bits at
  // the chip's rate add 1.04 ms.
  EXPECT_NEAR(now, sent + 30 / 9600.0 + 10 / kChipBaud, 1e-9);
  EXPECT_EQ(board.receive(8, now), bytes({0x42}));
  await(board, now);
  // The second request comes in while the first answer goes out, so only the incoming bits add up:
  // 60 of them, and one answer.
  EXPECT_NEAR(now, sent + 60 / 9600.0 + 10 / kChipBaud, 1e-9);
  EXPECT_EQ(board.receive(8, now), bytes({0x43}));
}

// A Reset cuts off what the chip's SCI had not yet got to the PC: the
// frame on its way and the byte behind it.  What had arrived stays.
TEST(BoardLine, AResetDropsWhatTheChipHadNotYetSent) {
  Config config = timed();
  config.eeprom_file.clear();
  config.bootstrap = false;
  Board board(config);
  // $0800  A6 C0     lda  #$C0       ; 9615 baud
  // $0802  B7 0D     sta  BAUD
  // $0804  A6 0C     lda  #$0C       ; TE and RE
  // $0806  B7 0F     sta  SCCR2
  // $0808  0F 10 FD  brclr 7,SCSR,*  ; TDRE
  // $080B  A6 78     lda  #'x'
  // $080D  B7 11     sta  SCDR
  // $080F  20 F7     bra  $0808
  const std::string program = bytes({0xA6, 0xC0, 0xB7, 0x0D, 0xA6, 0x0C, 0xB7, 0x0F, 0x0F, 0x10,
                                     0xFD, 0xA6, 0x78, 0xB7, 0x11, 0x20, 0xF7});
  for (std::size_t i = 0; i < program.size(); ++i)
    board.poke(static_cast<uint16_t>(0x0800 + i), static_cast<uint8_t>(program[i]));
  board.poke(0x1FFE, 0x08);
  board.poke(0x1FFF, 0x00);
  double now = 50.0;
  board.connect({}, now);
  board.reset(now);
  now += 3.5 * 10 / kChipBaud;  // three frames in, the fourth on the wire
  board.config().bootstrap = true;
  board.reset(now);
  EXPECT_EQ(board.receive(16, now + 0.1), "xxx" + bytes({0x00}));
}

TEST(BoardLine, ParityAndTwoStopBitsLengthenTheFrame) {
  Board board(timed());
  double now = 0;
  board.connect({9600, 'E', 7, 2}, now);
  board.reset(now);
  await(board, now);
  board.receive(8, now);
  double sent = now;
  board.send(bytes({0x08, 0x00, 0x42}), sent);
  await(board, now);
  // A frame here is 1 start, 7 data, 1 parity and 2 stop bits, 11 in all; the chip's answer keeps
  // its own ten. The parity bit turns $08 into $88 at the chip, but the address lines drop it
  // again, so the request still means $0800.
  EXPECT_NEAR(now, sent + 3 * 11 / 9600.0 + 10 / kChipBaud, 1e-9);
}

TEST(BoardLine, KxtestEchoArrivesAFrameAfterTheByte) {
  Board board(timed());
  double now = 10;
  board.connect({}, now);
  board.reset(now);
  now = board.nextEvent(now);
  ASSERT_EQ(board.receive(8, now), bytes({0x00}));
  // The load needs all eight bits of each byte, so it is done in 8N1. The format changes
  // afterwards, by a close and an open without a reset, which leaves the program running.
  loadAndStart(board, now, kxtest());
  await(board, now);
  ASSERT_EQ(board.receive(8, now), ">");
  board.disconnect(now);
  board.connect({9600, 'E', 7, 1}, now);
  double sent = now + 1;
  board.send("C", sent);
  // The byte takes 10 bits at 9600 to come in and the echo 10 at 9615; the
  // program's few instructions between them are a few microseconds.
  now = sent;
  await(board, now);
  // The margin of 20 microseconds is 40 cycles at 2 MHz, for the program to fetch the byte and
  // send it.
  EXPECT_NEAR(now, sent + 10 / 9600.0 + 10 / kChipBaud, 20e-6);
  EXPECT_EQ(board.receive(8, now), "C");
}

TEST(BoardLine, FramesConvertBetweenFormatsAsOnAWire) {
  const FrameFormat chip{kChipBaud, 8, 'N', 1};
  const FrameFormat n81{9600, 8, 'N', 1}, e71{9600, 7, 'E', 1}, o71{9600, 7, 'O', 1};
  const FrameFormat e81{9600, 8, 'E', 1}, n71{9600, 7, 'N', 1};
  // These are 0.96 and 0.9 times 9600. The middle of the receiver's stop bit falls at 9.5 / 0.96 =
  // 9.9 sender bits, still inside the sender's stop bit; at 0.9 it falls at 10.56, past the end of
  // the frame.
  const FrameFormat slow4{9216, 8, 'N', 1}, slow10{8640, 8, 'N', 1};
  const FrameFormat half{4800, 8, 'N', 1};
  struct Case {
    const char* what;
    uint16_t data;
    // References to the formats above, which outlive the table.
    const FrameFormat &from, &to;
    // False when the receiver finds no start bit and so takes no frame; this differs from a frame
    // taken with an error.
    bool received;
    uint16_t got;
    bool parity_error, framing_error;
  };
  // For $55 read 10 % slow, data bit 3 is sampled at 4.5 / 0.9 = 5.0 sender bits, which is already
  // the sender's bit 4. From there the bits come out one place early, giving $AD.
  const Case cases[] = {
      {"8N1 to 8N1", 0xA5, n81, chip, true, 0xA5, false, false},
      {"7E1 'A' to 8N1: parity 0 in bit 7", 'A', e71, chip, true, 0x41, false, false},
      {"7E1 'C' to 8N1: parity 1 in bit 7", 'C', e71, chip, true, 0xC3, false, false},
      {"8N1 $C3 to 7E1: 'C' with good parity", 0xC3, chip, e71, true, 'C', false, false},
      {"8N1 $43 to 7E1: 'C' with bad parity", 0x43, chip, e71, true, 'C', true, false},
      {"7O1 'A' to 8N1", 'A', o71, chip, true, 0xC1, false, false},
      {"8N1 to 8E1: the stop bit read as parity", 0x01, chip, e81, true, 0x01, false, false},
      {"8N1 $80 to 7N1: bit 7 read as the stop bit", 0x80, chip, n71, true, 0x00, false, false},
      {"4% slow still reads", 0x55, n81, slow4, true, 0x55, false, false},
      {"10% slow reads wrong", 0x55, n81, slow10, true, 0xAD, false, false},
      {"half the baud: garbage", 0xF0, n81, half, true, 0xFE, false, false},
      {"half the baud, a 1 where the start bit is checked", 0x0F, n81, half, false, 0, false,
       false},
      {"twice the baud: a framing error", 0x00, half, n81, true, 0x00, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // At half the baud the samples fall at sender bits 1, 3, 5 and so on. $F0 has a 0 at the
    // first, which passes as a start bit, then 0 and ones: $FE. $0F has a 1 there, so no frame
    // begins.
    Decoded d = decodeFrame(c.data, c.from, c.to);
    EXPECT_EQ(d.received, c.received);
    EXPECT_EQ(d.data, c.got);
    EXPECT_EQ(d.parity_error, c.parity_error);
    EXPECT_EQ(d.framing_error, c.framing_error);
  }
}

// ---- the EEPROM file -----------------------------------------------------------

class BoardEepromFile : public ::testing::Test {
 protected:
  Config withFile() {
    Config c = instant();
    c.eeprom_file = file;
    return c;
  }
  const test::TempFolder folder{"eepgm-eeprom"};
  const std::string dir = folder.path();
  const std::string file = dir + "/state/eepgm/eeprom.bin";
};

TEST_F(BoardEepromFile, KeptAcrossTwoBoards) {
  {
    Board board(withFile());
    board.connect({}, 0);
    board.reset(0.3);
    board.receive(8, 0.3);
    // Three requests in one send: main EEPROM, user EEPROM and RAM. The first is not for $007D, so
    // all three run in programming mode.
    board.send(bytes({0x08, 0x00, 0x12, 0x00, 0x20, 0x34, 0x00, 0x90, 0x56}), 0.3);
    board.disconnect(0.4);
    EXPECT_TRUE(std::filesystem::exists(file)) << "saved at the close";
    // The file covers the whole 13-bit address space, 8192 bytes, so an offset in it is the
    // address itself.
    EXPECT_EQ(std::filesystem::file_size(file), 0x2000u);
  }
  Board again(withFile());
  EXPECT_EQ(again.peek(0x0800), 0x12);
  EXPECT_EQ(again.peek(0x0020), 0x34);
  EXPECT_EQ(again.peek(0x0090), 0x00) << "RAM is not kept";
  EXPECT_EQ(again.peek(0x0801), 0xFF);
  EXPECT_EQ(again.lastError(), "");
}

// A file on a file system mounted read-only is read, as one the user may
// not write is: the board starts with its cells.  Needs root for the mount.
TEST_F(BoardEepromFile, AFileOnAReadOnlyFileSystemIsRead) {
  const std::string mnt = dir + "/ro";
  std::filesystem::create_directories(mnt);
  if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "needs root to mount a file system";
  std::string image(0x2000, '\xFF');
  image[0x0800] = '\x12';
  std::ofstream(mnt + "/eeprom.bin", std::ios::binary) << image;
  const bool remounted =
      ::mount("tmpfs", mnt.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
  if (remounted) {
    Config c = instant();
    c.eeprom_file = mnt + "/eeprom.bin";
    Board board(c);
    EXPECT_EQ(board.peek(0x0800), 0x12);
    EXPECT_FALSE(board.eepromBusy()) << board.lastError();
  }
  ::umount(mnt.c_str());
  ASSERT_TRUE(remounted);
}

TEST_F(BoardEepromFile, SavedByTheDestructorAndLeavesNoTemporaryFile) {
  {
    Board board(withFile());
    // Changes memory without any session, so no close can do the saving; that is left to the
    // destructor at the end of this block.
    board.poke(0x1FFE, 0x08);
  }
  EXPECT_EQ(Board(withFile()).peek(0x1FFE), 0x08);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/state/eepgm")) {
    (void)e;
    ++entries;
  }
  // One entry is the EEPROM file itself; a temporary file left behind would make two.
  EXPECT_EQ(entries, 1);
}

TEST_F(BoardEepromFile, ALinkedFileIsWrittenThroughItsLinkWithItsMode) {
  namespace fs = std::filesystem;
  const std::string real = dir + "/kept/eeprom.bin";
  fs::create_directories(dir + "/kept");
  fs::create_directories(dir + "/state/eepgm");
  std::ofstream(real) << std::string(0x2000, '\xff');
  // A mode with a group, which a new file would not have.
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(real, mode);
  fs::create_symlink(real, file);
  // What an older program made beside the file under a guessable name.
  fs::create_symlink(dir + "/elsewhere", file + ".tmp." + std::to_string(::getpid()));
  {
    Board board(withFile());
    board.poke(0x0801, 0x42);
  }
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(Board(withFile()).peek(0x0801), 0x42);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, mode);
  EXPECT_FALSE(fs::exists(dir + "/elsewhere"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/kept"), fs::directory_iterator()), 1)
      << "no temporary file left beside the target";
}

TEST_F(BoardEepromFile, AnUnreadableFileIsReportedAndNeverOverwritten) {
  std::filesystem::create_directories(file);  // a folder cannot be read as a file
  {
    Board board(withFile());
    EXPECT_NE(board.lastError().find("cannot read"), std::string::npos) << board.lastError();
    board.poke(0x0800, 0x00);
    // Having failed to read the file, the board refuses to save, and the message stays the one
    // from the read. The checks after this block cover the destructor's save as well.
    board.save();
    EXPECT_NE(board.lastError().find("cannot read"), std::string::npos)
        << "no save was tried: " << board.lastError();
  }
  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/state/eepgm"),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file";
}

TEST_F(BoardEepromFile, NoFileMeansErasedAndAFailedSaveIsReported) {
  Board board(withFile());
  // A missing file is the normal first start and gives an erased EEPROM.
  EXPECT_EQ(board.peek(0x0800), 0xFF);
  // A file where the folder should be.
  std::ofstream(dir + "/plain") << "x";
  Config c = instant();
  // The path leads through a plain file, so its folder can be neither found nor made.
  c.eeprom_file = dir + "/plain/eeprom.bin";
  Board blocked(c);
  blocked.poke(0x0800, 0);
  blocked.save();
  EXPECT_NE(blocked.lastError().find("plain/eeprom.bin"), std::string::npos) << blocked.lastError();
}

// The byte at `address` of the EEPROM file as it is now, or -1.
int fileByte(const std::string& path, std::size_t address) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(address));
  int c = in.get();
  // get() returns an int, so a stored $FF comes back as 255 and stays distinct from -1, which
  // stands for a missing file or an address past its end.
  return in ? c : -1;
}

TEST_F(BoardEepromFile, EachProgrammedByteIsInTheFileBeforeItsEcho) {
  Board board(withFile());
  board.connect({}, 0);
  board.reset(0.3);
  board.receive(8, 0.3);
  board.send(bytes({0x08, 0x00, 0x12}), 0.3);
  EXPECT_EQ(board.receive(8, 0.31), bytes({0x12}));
  // Looked up while the board is still open, so neither the close nor the destructor can have
  // written it.
  EXPECT_EQ(fileByte(file, 0x0800), 0x12) << "kept before the close";
  EXPECT_EQ(std::filesystem::file_size(file), 0x2000u);
  // The folder removed while the port is open: the next byte makes it again.
  std::filesystem::remove_all(dir + "/state");
  board.send(bytes({0x08, 0x01, 0x34}), 0.32);
  EXPECT_EQ(board.receive(8, 0.33), bytes({0x34}));
  // The first byte is back too, so the whole image was written again and not just the new byte.
  EXPECT_EQ(fileByte(file, 0x0800), 0x12);
  EXPECT_EQ(fileByte(file, 0x0801), 0x34);
  EXPECT_EQ(board.keepFault(), "");
}

TEST_F(BoardEepromFile, AByteThatCannotBeKeptIsEchoedInverted) {
  // A file where the folder should be: nothing can be made there.
  std::ofstream(dir + "/plain") << "x";
  Config c = instant();
  c.eeprom_file = dir + "/plain/eeprom.bin";
  Board board(c);
  board.connect({}, 0);
  board.reset(0.3);
  board.receive(8, 0.3);
  board.send(bytes({0x08, 0x00, 0x12}), 0.3);
  // $12 inverted is $ED, so a PC that compares the echo with what it sent sees the write fail.
  EXPECT_EQ(board.receive(8, 0.31), bytes({0xED}));
  EXPECT_NE(board.keepFault().find("plain/eeprom.bin"), std::string::npos) << board.keepFault();
  // Reading and RAM need no file.
  board.send(bytes({0x08, 0x00, 0xFF, 0x00, 0x90, 0x56}), 0.32);
  // The cell does hold $12; only the file lacks it. The RAM write echoes normally because RAM is
  // not kept in the file.
  EXPECT_EQ(board.receive(8, 0.33), bytes({0x12, 0x56}));
  // A new open starts without the fault, and tells it again at the next byte.
  board.disconnect(0.4);
  board.connect({}, 0.5);
  board.reset(0.8);
  board.receive(8, 0.8);
  EXPECT_EQ(board.keepFault(), "");
  board.send(bytes({0x08, 0x01, 0x00}), 0.8);
  // $00 inverted is $FF.
  EXPECT_EQ(board.receive(8, 0.81), bytes({0xFF}));
  EXPECT_NE(board.keepFault(), "");
}

// Burns `value` at `address` through the bootstrap ROM of a board just
// reset; returns the echo.
std::string burnByte(Board& board, uint16_t address, uint8_t value, double at) {
  board.connect({}, at);
  board.reset(at + 0.3);
  board.receive(8, at + 0.3);
  board.send(bytes({static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), value}),
             at + 0.3);
  std::string echo = board.receive(8, at + 0.31);
  board.disconnect(at + 0.4);
  return echo;
}

TEST_F(BoardEepromFile, OneBoardHoldsTheFileAndASecondOneIsRefusedUntilItEnds) {
  namespace fs = std::filesystem;
  auto first = std::make_unique<Board>(withFile());
  EXPECT_EQ(first->lastError(), "");
  EXPECT_EQ(std::filesystem::file_size(file), 0x2000u) << "made whole at the start";
  fs::create_hard_link(file, dir + "/same.bin");
  Config other = withFile();
  other.eeprom_file = dir + "/same.bin";
  for (const Config& c : {withFile(), other}) {
    SCOPED_TRACE(c.eeprom_file);
    Board second(c);
    EXPECT_TRUE(second.eepromBusy());
    EXPECT_EQ(second.lastError(), c.eeprom_file + ": in use by another board");
    EXPECT_EQ(second.claimEeprom(), c.eeprom_file + ": in use by another board");
    EXPECT_EQ(burnByte(second, 0x0800, 0x12, 0), bytes({0xED})) << "not kept";
  }
  EXPECT_EQ(burnByte(*first, 0x0801, 0x34, 0), bytes({0x34}));
  first.reset();
  EXPECT_EQ(fileByte(file, 0x0800), 0xFF) << "the refused board wrote nothing";
  EXPECT_EQ(fileByte(file, 0x0801), 0x34);
  // Once the first board is gone the second may take the file.
  Board later(other);
  EXPECT_FALSE(later.eepromBusy());
  EXPECT_EQ(later.peek(0x0801), 0x34);
}

TEST_F(BoardEepromFile, AReleasedBoardClaimsTheFileAtItsNextOpen) {
  auto first = std::make_unique<Board>(withFile());
  Board second(withFile());
  ASSERT_TRUE(second.eepromBusy());
  EXPECT_EQ(burnByte(*first, 0x0800, 0x56, 0), bytes({0x56}));
  first.reset();
  EXPECT_EQ(second.claimEeprom(), "");
  EXPECT_FALSE(second.eepromBusy());
  EXPECT_EQ(second.lastError(), "");
  EXPECT_EQ(second.peek(0x0800), 0x56) << "the cells read when it was taken";
  EXPECT_EQ(burnByte(second, 0x0802, 0x78, 1), bytes({0x78}));
  EXPECT_EQ(fileByte(file, 0x0800), 0x56);
  EXPECT_EQ(fileByte(file, 0x0802), 0x78);
}

// Anything but a regular file is refused at once, never opened in a way
// that could wait, and left as it was.
TEST_F(BoardEepromFile, WhatIsNoRegularFileIsRefusedAndLeftAlone) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> cases = {{"fifo", "is a FIFO"},
                                                            {"folder", "is a folder"}};
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  fs::create_directory(dir + "/folder");
  if (::geteuid() == 0 && ::mknod((dir + "/null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
    cases.push_back({"null", "is a character device"});
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    Config c = withFile();
    c.eeprom_file = dir + "/" + name;
    const fs::file_type type = fs::status(c.eeprom_file).type();
    {
      Board board(c);
      EXPECT_EQ(board.lastError(),
                "cannot read " + c.eeprom_file + ": " + why + ", not a regular file");
      EXPECT_FALSE(board.eepromBusy());
      EXPECT_EQ(burnByte(board, 0x0800, 0x12, 0), bytes({0xED}));
      board.poke(0x0801, 0x00);
      board.save();
    }
    EXPECT_EQ(fs::status(c.eeprom_file).type(), type);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
            static_cast<long>(cases.size()))
      << "nothing made beside them";
}

TEST_F(BoardEepromFile, ANewFileGetsTheUsersModeAndAFailedSaveLeavesTheOldOne) {
  namespace fs = std::filesystem;
  const mode_t was = ::umask(027);
  { Board board(withFile()); }
  ::umask(was);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A short file made elsewhere: the first byte kept makes it whole, which
  // the disk cannot take (here the file size limit fails the write as a
  // full disk does).
  const std::string old(100, '\x5A');
  std::ofstream(file, std::ios::binary | std::ios::trunc) << old;
  Board board(withFile());
  EXPECT_EQ(board.peek(0x0050), 0x00) << "RAM is not read from the file";
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string echo = burnByte(board, 0x0800, 0x12, 0);
  board.poke(0x0801, 0x34);
  board.save();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, handler);
  EXPECT_EQ(echo, bytes({0xED})) << "not kept";
  EXPECT_NE(board.lastError().find("cannot write " + file), std::string::npos) << board.lastError();
  EXPECT_TRUE(readText(file) == old) << "the file is " << fs::file_size(file) << " bytes";
  board.save();
  EXPECT_EQ(board.lastError(), "");
  EXPECT_EQ(fileByte(file, 0x0800), 0x12);
  EXPECT_EQ(fileByte(file, 0x0801), 0x34);
  EXPECT_EQ(fs::file_size(file), 0x2000u);
}

TEST_F(BoardEepromFile, WhatABoardKilledWhileItMadeTheFileLeftGoesAtTheNextStart) {
  namespace fs = std::filesystem;
  fs::create_directories(dir + "/state/eepgm");
  const std::string stale = dir + "/state/eepgm/.eeprom.bin.x1Y2z3";
  const std::string fresh = dir + "/state/eepgm/.eeprom.bin.a1B2c3";
  std::ofstream(stale) << "x";
  std::ofstream(fresh) << "x";
  struct timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);
  Board board(withFile());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh)) << "one that may still be written stays";
}

}  // namespace
}  // namespace eepgm::board
