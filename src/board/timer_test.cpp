#include "board/timer.h"

#include <gtest/gtest.h>

namespace eepgm::board {
namespace {

// Bus cycles of one whole turn of the counter: 65536 counts of 4 cycles.
constexpr uint64_t kTurn = 65536 * 4;
// The first overflow: $FFFC, $FFFD, $FFFE, $FFFF, then $0000 at 4 x 4 cycles.
constexpr uint64_t kFirstOverflow = 16;

TEST(BoardTimer, CounterStartsAtFFFCAndCountsEveryFourBusCycles) {
  Timer t;
  struct Case {
    uint64_t cycle;
    uint16_t count;
  };
  const Case cases[] = {{0, 0xFFFC},    {3, 0xFFFC},  {4, 0xFFFD},
                        {15, 0xFFFF},   {16, 0x0000}, {16 + 4 * 0x1234, 0x1234},
                        {kTurn, 0xFFFC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycle);
    EXPECT_EQ(t.peek(Timer::kCounterHigh, c.cycle), c.count >> 8);
    EXPECT_EQ(t.peek(Timer::kCounterLow, c.cycle), c.count & 0xFF);
    EXPECT_EQ(t.peek(Timer::kAltCounterLow, c.cycle), c.count & 0xFF);
  }
}

TEST(BoardTimer, HighByteReadHoldsTheLowByteUntilItIsRead) {
  for (uint16_t high : {Timer::kCounterHigh, Timer::kAltCounterHigh}) {
    SCOPED_TRACE(high);
    Timer t;
    // At cycle 16 + 4 * $01FF the counter is $01FF; the LSB read comes 8
    // counts later, after the counter has carried into the MSB.
    uint64_t at = 16 + 4 * 0x01FF;
    EXPECT_EQ(t.read(high, at), 0x01);
    EXPECT_EQ(t.read(high, at + 20), 0x02) << "the MSB itself is read live";
    EXPECT_EQ(t.read(high + 1, at + 32), 0xFF) << "the buffer kept from the first MSB read";
    EXPECT_EQ(t.read(high + 1, at + 32), 0x07) << "a lone LSB read is live";
  }
}

TEST(BoardTimer, OverflowSetsTofEveryTurnAndItsClearingSequence) {
  Timer t;
  // Both compare registers hold $0000 (compares always run): their flags
  // come with the overflow's, and are left out here.
  auto tof = [&t] { return t.status() & Timer::kTof; };
  EXPECT_EQ(t.nextChange(), kFirstOverflow);
  t.advance(kFirstOverflow - 1);
  EXPECT_EQ(tof(), 0);
  t.advance(kFirstOverflow);
  EXPECT_EQ(tof(), Timer::kTof);
  EXPECT_EQ(t.nextChange(), kFirstOverflow + kTurn);

  // An LSB read without a TSR read first does not clear it, nor does the
  // alternate counter's LSB after one.
  uint64_t now = 100;
  t.read(Timer::kCounterLow, now);
  EXPECT_EQ(tof(), Timer::kTof);
  t.read(Timer::kTsr, now);
  t.read(Timer::kAltCounterLow, now);
  EXPECT_EQ(tof(), Timer::kTof);
  t.read(Timer::kCounterLow, now);
  EXPECT_EQ(tof(), 0) << "TSR read with TOF set, then the counter's LSB";

  // A TSR read made before the flag was set is no first step.
  t.read(Timer::kTsr, kFirstOverflow + kTurn - 1);
  t.read(Timer::kCounterLow, kFirstOverflow + kTurn);
  EXPECT_EQ(tof(), Timer::kTof);
}

TEST(BoardTimer, OutputComparesSetTheirFlagOnAMatchAndClearInTwoSteps) {
  struct Case {
    uint16_t high;
    uint8_t flag;
  };
  for (Case c : {Case{Timer::kOcr1High, Timer::kOcf1}, Case{Timer::kOcr2High, Timer::kOcf2}}) {
    SCOPED_TRACE(c.high);
    Timer t;
    t.write(c.high, 0x10, 0);
    uint64_t first = kFirstOverflow + 4 * 0x1000;  // the counter at $1000
    t.advance(first);
    EXPECT_EQ(t.status() & c.flag, 0) << "no compare on half a value";
    t.write(c.high + 1, 0x00, first);
    uint64_t match = first + kTurn;
    EXPECT_EQ(t.peek(Timer::kTsr, match - 1) & c.flag, 0);
    EXPECT_EQ(t.peek(Timer::kTsr, match) & c.flag, c.flag) << "peek sees the flag due";
    t.advance(match);
    EXPECT_EQ(t.status() & c.flag, c.flag);
    EXPECT_EQ(t.peek(c.high, match), 0x10) << "read back";

    // Clearing: TSR, then a read or a write of the register's LSB.
    t.read(c.high + 1, match);
    EXPECT_EQ(t.status() & c.flag, c.flag) << "no TSR read first";
    t.read(Timer::kTsr, match);
    t.read(c.high + 1, match);
    EXPECT_EQ(t.status() & c.flag, 0);
    t.advance(match + kTurn);
    t.read(Timer::kTsr, match + kTurn);
    t.write(c.high + 1, 0x00, match + kTurn);
    EXPECT_EQ(t.status() & c.flag, 0) << "by a write of the LSB";
  }
}

TEST(BoardTimer, InputCapturesTakeTheCounterOnTheirEdge) {
  Timer t;
  uint64_t at = 16 + 4 * 0x0234;  // the counter is $0234
  t.advance(at);
  t.read(Timer::kTsr, at);
  t.read(Timer::kCounterLow, at);  // TOF cleared
  // TCAP1 falling with IEDG1 = 0: captured; TCAP2 rising: not.
  t.setCapturePins(false, true, at);
  EXPECT_EQ(t.status() & (Timer::kIcf1 | Timer::kIcf2), Timer::kIcf1);
  EXPECT_EQ(t.peek(Timer::kIcr1High, at), 0x02);
  EXPECT_EQ(t.peek(Timer::kIcr1Low, at), 0x34);
  t.setCapturePins(true, true, at + 4);
  EXPECT_EQ(t.peek(Timer::kIcr1Low, at), 0x34) << "a rising edge is not IEDG1 = 0's";
  // With IEDG1 set it is; the MSB read first holds the LSB back.
  t.write(Timer::kTcr, Timer::kIedg1, at + 8);
  EXPECT_EQ(t.read(Timer::kIcr1High, at + 8), 0x02);
  t.setCapturePins(false, true, at + 8);
  t.setCapturePins(true, true, at + 4 * 0x100);  // the counter at $0334
  EXPECT_EQ(t.peek(Timer::kIcr1High, at), 0x03);
  EXPECT_EQ(t.peek(Timer::kIcr1Low, at), 0x34) << "LSB held";
  // ICF1 clears by TSR, then ICR1's LSB.
  t.read(Timer::kTsr, at + 0x400);
  t.read(Timer::kIcr1Low, at + 0x400);
  EXPECT_EQ(t.status() & Timer::kIcf1, 0);

  // TCAP2 only on a falling edge, into ICR2, cleared through $1D.
  uint64_t later = at + 4 * 0x1000;
  t.setCapturePins(true, false, later);
  EXPECT_EQ(t.status() & Timer::kIcf2, Timer::kIcf2);
  EXPECT_EQ(t.peek(Timer::kIcr2High, later), 0x12);
  EXPECT_EQ(t.peek(Timer::kIcr2Low, later), 0x34);
  t.read(Timer::kTsr, later);
  t.read(Timer::kIcr2Low, later);
  EXPECT_EQ(t.status() & Timer::kIcf2, 0);
}

TEST(BoardTimer, InterruptsFollowTheirEnablesInPriorityOrder) {
  Timer t;
  t.write(Timer::kOcr1High, 0x00, 0);
  t.write(Timer::kOcr1Low, 0x08, 0);
  t.write(Timer::kOcr2High, 0x00, 0);
  t.write(Timer::kOcr2Low, 0x09, 0);
  EXPECT_EQ(t.nextInterrupt(), Timer::kNever) << "nothing enabled";
  t.write(Timer::kTcr, Timer::kToie, 0);
  EXPECT_EQ(t.nextInterrupt(), kFirstOverflow);
  t.write(Timer::kTcr, Timer::kOcie, 0);
  EXPECT_EQ(t.nextInterrupt(), kFirstOverflow + 4 * 8);

  uint64_t now = kFirstOverflow + 4 * 8;
  t.advance(now);
  t.setCapturePins(false, true, now);
  EXPECT_EQ(t.status(), Timer::kTof | Timer::kOcf1 | Timer::kIcf1);
  t.write(Timer::kTcr, 0, now);
  EXPECT_EQ(t.pendingVector(), 0);
  t.write(Timer::kTcr, Timer::kToie, now);
  EXPECT_EQ(t.pendingVector(), Timer::kOverflowVector);
  t.write(Timer::kTcr, Timer::kToie | Timer::kOcie, now);
  EXPECT_EQ(t.pendingVector(), Timer::kCompareVector);
  t.write(Timer::kTcr, Timer::kToie | Timer::kOcie | Timer::kIcie, now);
  EXPECT_EQ(t.pendingVector(), Timer::kCaptureVector);
  t.write(Timer::kTsr, 0, now);
  EXPECT_EQ(t.status(), Timer::kTof | Timer::kOcf1 | Timer::kIcf1) << "TSR is read-only";

  t.reset();
  EXPECT_EQ(t.status(), 0);
  EXPECT_EQ(t.peek(Timer::kTcr, 0), 0);
  EXPECT_EQ(t.peek(Timer::kOcr1Low, 0), 0x08) << "the compare registers keep their contents";
}

}  // namespace
}  // namespace eepgm::board
