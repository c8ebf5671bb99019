// The chip's timer, ports, IRQ pin and EEPROM control as programs loaded
// into RAM see them, on the board's seam and its clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board/board.h"
#include "support/byte_text.h"
#include "support/temp_folder.h"

namespace eepgm::board {
namespace {

constexpr double kBusHz = 2'000'000;
// One turn of the free-running counter: 65536 counts of 4 bus cycles.
constexpr double kTurn = 65536 * 4 / kBusHz;

// One byte at the chip's 9615 baud: the time from the program's write of
// SCDR to the byte's last bit at the PC.
constexpr double kFrame = 10 / (kBusHz / (16 * 13));

// A board with line timing, so that a byte reaches the PC a frame after the
// program sent it, at the CPU's own time, the program loaded through the
// bootstrap ROM and started.
class BoardPeripherals : public ::testing::Test {
 protected:
  static Config timed() {
    Config c;
    c.line_timing = true;
    return c;
  }
  BoardPeripherals() : board(timed()) {}

  void start(const std::string& program) {
    board.connect({}, now);
    board.reset(now);
    ASSERT_EQ(next(now + 1), bytes({0x00}));
    for (std::size_t i = 0; i < program.size(); ++i) {
      board.send(bytes({0x00, static_cast<int>(0x7D + i), static_cast<uint8_t>(program[i])}), now);
      ASSERT_EQ(next(now + 1), program.substr(i, 1)) << "echo of byte " << i;
    }
    board.send(bytes({0xFF}), now);
    now += 10 / 9600.0;  // the start byte on the PC's line
    board.available(now);
    ASSERT_TRUE(board.programRunning());
  }
  /// Moves `now` on from event to event until a byte has come, and takes it;
  /// "" when none comes by `limit`.
  std::string next(double limit) {
    for (int i = 0; i < 1000 && board.available(now) == 0; ++i) {
      double e = board.nextEvent(now);
      if (e > limit) {
        now = limit;
        return board.receive(1, now);
      }
      now = e;
    }
    return board.receive(1, now);
  }
  uint16_t counter() { return static_cast<uint16_t>(board.peek(0x18) << 8 | board.peek(0x19)); }
  void vector(uint16_t at, uint16_t isr) {
    board.poke(at, static_cast<uint8_t>(isr >> 8));
    board.poke(at + 1, static_cast<uint8_t>(isr));
  }

  Board board;
  double now = 10.0;
};

TEST_F(BoardPeripherals, TheTimerSampleSendsAByteEveryEightOverflows) {
  std::string program = s1Data(readText(EEPGM_SOURCE_DIR "/data/timer.s19"));
  ASSERT_FALSE(program.empty());
  ASSERT_LE(program.size(), 97u) << "RAM from $7D";
  start(program);
  double started = now;
  ASSERT_EQ(next(now + 10), "0");
  // The first wait counts from an overflow already under way.
  EXPECT_GT(now - started, 7 * kTurn);
  EXPECT_LE(now - started, 8 * kTurn + kFrame + 100e-6);
  Board::Stats before = board.stats();
  double last = now;
  for (char digit : std::string("123456789012")) {
    ASSERT_EQ(next(now + 10), std::string(1, digit));
    EXPECT_NEAR(now - last, 8 * kTurn, 20e-6) << "8 x 65536 x 4 cycles at 2 MHz";
    last = now;
  }
  // The waits are skipped to each overflow, not run poll by poll.
  EXPECT_LT(board.stats().instructions - before.instructions, 12u * 8 * 10);
}

TEST_F(BoardPeripherals, OutputCompareInterruptWakesAWaitAtTheMatch) {
  // $7D  A6 20        lda  #$20
  // $7F  B7 16        sta  OCR1H
  // $81  B7 1E        sta  OCR2H
  // $83  3F 17        clr  OCR1L      ; both compares at $2000
  // $85  3F 1F        clr  OCR2L
  // $87  AD 0F        bsr  clear      ; flags from before
  // $89  A6 40        lda  #$40       ; OCIE
  // $8B  B7 12        sta  TCR
  // $8D  9A           cli
  // $8E  8F    loop:  wait
  // $8F  20 FD        bra  loop
  // $91  AD 05 isr:   bsr  clear
  // $93  A6 43        lda  #'C'
  // $95  B7 11        sta  SCDR
  // $97  80           rti
  // $98  B6 13 clear: lda  TSR
  // $9A  B6 17        lda  OCR1L
  // $9C  B6 1F        lda  OCR2L
  // $9E  81           rts
  vector(0x1FF6, 0x0091);
  start(bytes({0xA6, 0x20, 0xB7, 0x16, 0xB7, 0x1E, 0x3F, 0x17, 0x3F, 0x1F, 0xAD, 0x0F,
               0xA6, 0x40, 0xB7, 0x12, 0x9A, 0x8F, 0x20, 0xFD, 0xAD, 0x05, 0xA6, 0x43,
               0xB7, 0x11, 0x80, 0xB6, 0x13, 0xB6, 0x17, 0xB6, 0x1F, 0x81}));
  double match = now + static_cast<uint16_t>(0x2000 - counter()) * 4 / kBusHz;
  ASSERT_EQ(next(now + 1), "C");
  EXPECT_NEAR(now, match + kFrame, 30e-6);
  EXPECT_EQ(board.peek(0x13) & 0x48, 0) << "OCF1 and OCF2 cleared";
  ASSERT_EQ(next(now + 1), "C");
  EXPECT_NEAR(now, match + kTurn + kFrame, 30e-6) << "the next match a turn later";
  Board::Stats before = board.stats();
  EXPECT_EQ(next(now + kTurn / 2), "") << "nothing between the matches";
  EXPECT_LT(board.stats().instructions - before.instructions, 10u) << "asleep in WAIT";
}

// The board runs the program up to each moment it is asked about, however
// long it was left alone: what the timer sample sent while the port was
// closed is gone when it opens again, and none of it comes late.
TEST(BoardLeftAlone, WhatAProgramSentWhileThePortWasClosedIsGone) {
  Config config;
  config.line_timing = false;
  Board board(config);
  double now = 10;
  board.connect({}, now);
  board.reset(now);
  ASSERT_EQ(board.receive(8, now), bytes({0x00}));
  const std::string program = s1Data(readText(EEPGM_SOURCE_DIR "/data/timer.s19"));
  for (std::size_t i = 0; i < program.size(); ++i) {
    board.send(bytes({0x00, static_cast<int>(0x7D + i), static_cast<uint8_t>(program[i])}), now);
    ASSERT_EQ(board.receive(8, now), program.substr(i, 1));
  }
  board.send(bytes({0xFF}), now);
  board.disconnect(now);
  now += 3.3;  // three digits' time
  board.connect({}, now);
  EXPECT_NEAR(static_cast<double>(board.cpuState(now).cycles), 3.3 * kBusHz, 100.0)
      << "the CPU is at the present";
  EXPECT_EQ(board.receive(8, now), "");
  now += 1.0;
  EXPECT_EQ(board.receive(8, now), "3") << "the next digit, at its time";
}

TEST_F(BoardPeripherals, InputCaptureInterruptSendsTheCapturedCount) {
  // $7D  A6 80        lda  #$80       ; ICIE, IEDG1 = 0: falling edges
  // $7F  B7 12        sta  TCR
  // $81  9A           cli
  // $82  8F    loop:  wait
  // $83  20 FD        bra  loop
  // $85  B6 13 isr:   lda  TSR
  // $87  B6 14        lda  ICR1H
  // $89  AD 05        bsr  put
  // $8B  B6 15        lda  ICR1L      ; clears ICF1
  // $8D  AD 01        bsr  put
  // $8F  80           rti
  // $90  0F 10 FD put: brclr 7,SCSR,put
  // $93  B7 11        sta  SCDR
  // $95  81           rts
  vector(0x1FF8, 0x0085);
  start(bytes({0xA6, 0x80, 0xB7, 0x12, 0x9A, 0x8F, 0x20, 0xFD, 0xB6, 0x13, 0xB6, 0x14, 0xAD,
               0x05, 0xB6, 0x15, 0xAD, 0x01, 0x80, 0x0F, 0x10, 0xFD, 0xB7, 0x11, 0x81}));
  EXPECT_EQ(next(now + 1), "") << "no edge, no capture";
  Pins pins;
  pins.tcap1 = false;
  uint16_t at_edge = counter();
  board.setPins(pins, now);
  std::string got = next(now + 0.1);
  got += next(now + 0.1);
  EXPECT_EQ(got, bytes({at_edge >> 8, at_edge & 0xFF}));
  pins.tcap1 = true;
  board.setPins(pins, now + 0.05);
  EXPECT_EQ(next(now + 1), "") << "a rising edge is not the selected one";
}

TEST_F(BoardPeripherals, IrqPinFallingEdgeWakesAStoppedChip) {
  // $7D  A6 2C        lda  #$2C       ; TE, RE and RIE
  // $7F  B7 0F        sta  SCCR2
  // $81  9A           cli
  // $82  8E    loop:  stop            ; only IRQ ends a STOP
  // $83  20 FD        bra  loop
  // $85  A6 49 irq:   lda  #'I'
  // $87  B7 11        sta  SCDR
  // $89  80           rti
  // $8A  B6 10 sci:   lda  SCSR
  // $8C  B6 11        lda  SCDR
  // $8E  B7 11        sta  SCDR       ; echo
  // $90  80           rti
  vector(0x1FFA, 0x0085);
  vector(0x1FF2, 0x008A);
  start(bytes({0xA6, 0x2C, 0xB7, 0x0F, 0x9A, 0x8E, 0x20, 0xFD, 0xA6, 0x49,
               0xB7, 0x11, 0x80, 0xB6, 0x10, 0xB6, 0x11, 0xB7, 0x11, 0x80}));
  board.send("x", now);
  EXPECT_EQ(next(now + 0.1), "") << "the SCI's interrupt does not wake a STOP";
  Pins pins;
  pins.irq = false;
  board.setPins(pins, now);
  EXPECT_EQ(next(now + 0.1), "I");
  EXPECT_EQ(next(now + 0.1), "x") << "then the SCI's, before the next STOP";
  EXPECT_EQ(next(now + 0.5), "") << "taken once: the latch cleared";
  pins.irq = true;
  board.setPins(pins, now);
  EXPECT_EQ(next(now + 0.5), "") << "a rising edge does not latch";
  EXPECT_EQ(board.peek(0x0C) & 0x30, 0x30) << "INTN and INTE after reset";
}

TEST_F(BoardPeripherals, PortsCopyInputPinsToOutputs) {
  // $7D  A6 F0        lda  #$F0       ; port A: high nibble out, low nibble in
  // $7F  B7 04        sta  DDRA
  // $81  B6 03 loop:  lda  PORTD
  // $83  B7 00        sta  PORTA
  // $85  20 FA        bra  loop
  start(bytes({0xA6, 0xF0, 0xB7, 0x04, 0xB6, 0x03, 0xB7, 0x00, 0x20, 0xFA}));
  Pins pins;
  pins.port[0] = 0x03;
  pins.port[3] = 0x5A;
  board.setPins(pins, now);
  now += 0.001;
  board.available(now);
  EXPECT_EQ(board.peek(0x04), 0xF0);
  EXPECT_EQ(board.peek(0x00), 0x53) << "outputs read the latch ($5x), inputs the pins ($x3)";
  EXPECT_EQ(board.peek(0x03), 0x5A);
}

TEST_F(BoardPeripherals, ProgramsItsOwnEeprom1UnlessProtected) {
  // $7D  A6 02        lda  #$02       ; E1LAT
  // $7F  B7 07        sta  EECR
  // $81  A6 5A        lda  #$5A
  // $83  C7 hh ll     sta  CELL       ; latched
  // $86  A6 03        lda  #$03       ; E1LAT and E1PGM
  // $88  B7 07        sta  EECR
  // $8A  B6 13        lda  TSR        ; clear TOF
  // $8C  B6 19        lda  TCL
  // $8E  0B 13 FD w1: brclr 5,TSR,w1  ; then a whole turn of the counter
  // $91  B6 19        lda  TCL        ; (131 ms, more than the 10 ms needed)
  // $93  0B 13 FD w2: brclr 5,TSR,w2
  // $96  A6 02        lda  #$02       ; E1PGM off: programmed
  // $98  B7 07        sta  EECR
  // $9A  3F 07        clr  EECR
  // $9C  C6 hh ll     lda  CELL
  // $9F  B7 11        sta  SCDR       ; what the cell holds
  // $A1  20 FE  here: bra  here
  struct Case {
    const char* what;
    uint8_t option;  // the option byte's cell at the reset
    uint16_t cell;
    uint8_t after;
  };
  const Case cases[] = {
      {"part 1", 0xFF, 0x0110, 0x5A},
      {"part 2, EE1P erased: protected", 0xFF, 0x0150, 0xFF},
      {"part 2, EE1P programmed", 0xFD, 0x0150, 0x5A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board.poke(0x0100, c.option);
    board.poke(c.cell, 0xFF);
    int hi = c.cell >> 8, lo = c.cell & 0xFF;
    start(bytes({0xA6, 0x02, 0xB7, 0x07, 0xA6, 0x5A, 0xC7, hi,   lo,   0xA6, 0x03, 0xB7, 0x07,
                 0xB6, 0x13, 0xB6, 0x19, 0x0B, 0x13, 0xFD, 0xB6, 0x19, 0x0B, 0x13, 0xFD, 0xA6,
                 0x02, 0xB7, 0x07, 0x3F, 0x07, 0xC6, hi,   lo,   0xB7, 0x11, 0x20, 0xFE}));
    EXPECT_EQ(next(now + 1), bytes({c.after}));
    EXPECT_EQ(board.peek(c.cell), c.after);
    board.disconnect(now);
  }
}

TEST_F(BoardPeripherals, ProtectionLeavesTheBootstrapsBurnAlone) {
  board.poke(0x0100, 0xFF);  // EE1P erased
  board.connect({}, now);
  board.reset(now);
  ASSERT_EQ(next(now + 1), bytes({0x00}));
  board.send(bytes({0x01, 0x50, 0x12}), now);
  EXPECT_EQ(next(now + 1), bytes({0x12}));
}

TEST_F(BoardPeripherals, ProgramTimeDelaysTheBootstrapsAnswerForEepromOnly) {
  board.config().line_timing = false;  // bytes take no time: only the programming does
  board.config().program_time = 0.010;
  board.connect({}, now);
  board.reset(now);
  ASSERT_EQ(board.receive(8, now), bytes({0x00}));
  board.send(bytes({0x00, 0x90, 0x12}), now);
  EXPECT_EQ(board.receive(8, now), bytes({0x12})) << "RAM: at once";
  // Two EEPROM requests sent together: programmed one after the other.
  board.send(bytes({0x08, 0x00, 0x34, 0x08, 0x01, 0x56}), now);
  EXPECT_EQ(board.receive(8, now + 0.0099), "");
  EXPECT_EQ(board.receive(8, now + 0.0100), bytes({0x34}));
  EXPECT_EQ(board.receive(8, now + 0.0199), "");
  EXPECT_EQ(board.receive(8, now + 0.0200), bytes({0x56}));
  now += 0.02;
  board.send(bytes({0x08, 0x00, 0xFF}), now);
  EXPECT_EQ(board.receive(8, now), bytes({0x34})) << "a read takes no time";
}

TEST_F(BoardPeripherals, ADumpReadsTheRegistersWithoutClearingFlags) {
  board.config().line_timing = false;
  Pins pins;
  pins.port[3] = 0xA7;
  board.setPins(pins, now);
  board.connect({}, now);
  board.reset(now);
  board.receive(8, now);
  now += kTurn;  // an overflow since the reset
  board.send(bytes({0x00, 0x03, 0xFF}), now);
  EXPECT_EQ(board.receive(8, now), bytes({0xA7})) << "port D's pins";
  board.send(bytes({0x00, 0x13, 0xFF, 0x00, 0x19, 0xFF, 0x00, 0x13, 0xFF}), now);
  std::string got = board.receive(8, now);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0] & 0x20, 0x20) << "TOF";
  EXPECT_EQ(got[2] & 0x20, 0x20) << "still set";
}

}  // namespace
}  // namespace eepgm::board

namespace eepgm::board {
namespace {

TEST_F(BoardPeripherals, AByteItProgramsItselfIsInTheEepromFileAtOnce) {
  // As the bootstrap's burn is: a board killed right after keeps the byte.
  const test::TempFolder dir("eepgm-selfprog");
  const std::string file = dir / "eeprom.bin";
  board.config().eeprom_file = file;
  board.poke(0x0110, 0xFF);
  // The program of ProgramsItsOwnEeprom1UnlessProtected, for $0110.
  start(bytes({0xA6, 0x02, 0xB7, 0x07, 0xA6, 0x5A, 0xC7, 0x01, 0x10, 0xA6, 0x03, 0xB7, 0x07,
               0xB6, 0x13, 0xB6, 0x19, 0x0B, 0x13, 0xFD, 0xB6, 0x19, 0x0B, 0x13, 0xFD, 0xA6,
               0x02, 0xB7, 0x07, 0x3F, 0x07, 0xC6, 0x01, 0x10, 0xB7, 0x11, 0x20, 0xFE}));
  ASSERT_EQ(next(now + 1), bytes({0x5A}));
  const std::string kept = readText(file);  // the port still open
  ASSERT_EQ(kept.size(), 8192u);
  EXPECT_EQ(static_cast<uint8_t>(kept[0x0110]), 0x5A);
}

}  // namespace
}  // namespace eepgm::board
