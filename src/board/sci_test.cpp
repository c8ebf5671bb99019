/*
 * Plays both the CPU and the line against one Sci: register reads and writes on one side, finished
 * frames on the other, with the time passed in by hand. Frames sent are collected by the callback,
 * and changes that come with time, such as TC and IDLE, show up only after a call to advance().
 * Flags are checked through status(), which unlike read() does not start the clearing steps.
 */
#include "board/sci.h"

#include <gtest/gtest.h>

#include <vector>

namespace eepgm::board {
namespace {

// The SCI on a timed line at the bootstrap ROM's settings, recording the
// frames it puts on the wire.
class BoardSci : public ::testing::Test {
 protected:
  // BAUD 0xC0 selects prescaler 13 and leaves both dividers at 1, so the line runs at 2,000,000 /
  // (16 * 13), about 9615 baud. The reset leaves TE and RE off, so they must be set before a byte
  // can move.
  BoardSci()
      : sci(2'000'000, false, [this](uint16_t d, const FrameFormat& f, double t) {
          sent.push_back({d, f.seconds(), t});
        }) {
    sci.reset();
    sci.write(Sci::kBaud, 0xC0, 0);
    sci.write(Sci::kSccr2, Sci::kTe | Sci::kRe, 0);
  }
  // Hands over a good frame whose last bit ended at `t`; lineBusy() is not called for it.
  void in(uint8_t byte, double t) {
    Decoded d;
    d.received = true;
    d.data = byte;
    sci.receive(d, t);
  }
  struct Frame {
    uint16_t data;
    double seconds, start;
  };
  // Declared before sci, so that it is built before the callback's owner and destroyed after it.
  std::vector<Frame> sent;
  Sci sci;
  // Ten bit times, for a start bit, eight data bits and a stop bit: about 1.04 ms.
  const double frame = 10 / (2'000'000.0 / (16 * 13));
};

TEST_F(BoardSci, BaudRatesComeFromTheRegisterAndTheBusClock) {
  EXPECT_NEAR(sci.txFormat().baud, 9615.38, 0.01);
  // The dividers are powers of two: SCT = 1 halves the transmit rate, and SCR = 3 divides the
  // receive rate by 8.
  sci.write(Sci::kBaud, 0xC0 | 0x08 | 0x03, 0);  // SCT = 1, SCR = 3
  EXPECT_NEAR(sci.txFormat().baud, 9615.38 / 2, 0.01);
  EXPECT_NEAR(sci.rxFormat().baud, 9615.38 / 8, 0.01);
  sci.write(Sci::kBaud, 0x40, 0);  // prescaler 3
  EXPECT_NEAR(sci.rxFormat().baud, 2e6 / 48, 0.01);
  sci.write(Sci::kSccr1, Sci::kM, 0);
  // Nine data bits with a start and a stop bit.
  EXPECT_EQ(sci.txFormat().bits(), 11);
}

TEST_F(BoardSci, ReceiveFlagsClearOnlyBySCSRThenSCDR) {
  in('a', 1.0);
  EXPECT_EQ(sci.status() & Sci::kRdrf, Sci::kRdrf);
  EXPECT_EQ(sci.read(Sci::kScdr), 'a');
  EXPECT_EQ(sci.status() & Sci::kRdrf, Sci::kRdrf) << "SCDR alone clears nothing";
  sci.read(Sci::kScsr);
  EXPECT_EQ(sci.read(Sci::kScdr), 'a');
  EXPECT_EQ(sci.status() & Sci::kRdrf, 0);
}

TEST_F(BoardSci, OverrunKeepsTheFirstByteAndClearsWithTheSameTwoSteps) {
  in('a', 1.0);
  in('b', 1.001);
  EXPECT_EQ(sci.status() & (Sci::kRdrf | Sci::kOr), Sci::kRdrf | Sci::kOr);
  sci.read(Sci::kScsr);
  EXPECT_EQ(sci.read(Sci::kScdr), 'a');
  EXPECT_EQ(sci.status() & (Sci::kRdrf | Sci::kOr), 0);
  in('c', 1.002);
  sci.read(Sci::kScsr);
  EXPECT_EQ(sci.read(Sci::kScdr), 'c');
}

TEST_F(BoardSci, AFlagThatRoseAfterTheSCSRReadStays) {
  in('a', 1.0);
  sci.read(Sci::kScsr);
  // The SCSR read remembered RDRF only, so the SCDR read that follows may clear RDRF but must
  // leave IDLE.
  sci.advance(1.0 + frame);  // IDLE rises now, after the read
  EXPECT_TRUE(sci.status() & Sci::kIdle);
  sci.read(Sci::kScdr);
  EXPECT_EQ(sci.status() & (Sci::kRdrf | Sci::kIdle), Sci::kIdle);
}

TEST_F(BoardSci, IdleComesAFrameAfterTheLastByteAndOnlyOnce) {
  in('a', 1.0);
  sci.advance(1.0 + frame * 0.9);
  EXPECT_FALSE(sci.status() & Sci::kIdle);
  EXPECT_NEAR(sci.nextEvent(), 1.0 + frame, 1e-12);
  sci.advance(1.0 + frame);
  EXPECT_TRUE(sci.status() & Sci::kIdle);
  sci.read(Sci::kScsr);
  sci.read(Sci::kScdr);
  sci.advance(5.0);
  EXPECT_FALSE(sci.status() & Sci::kIdle) << "not again without a new byte";
  // A byte that starts before the frame of quiet is over keeps IDLE down.
  in('b', 6.0);
  // Half a frame after the byte is earlier than the planned idle moment, so that moment is
  // cancelled.
  sci.lineBusy(6.0 + frame / 2);
  sci.advance(6.0 + frame * 1.5);
  EXPECT_FALSE(sci.status() & Sci::kIdle);
}

TEST_F(BoardSci, TransmitterDoubleBuffersAndSetsTCWhenTheLineIsDone) {
  // TC clears on an SCDR write only if an SCSR read has seen it set; without this read it would
  // stay up while x is being sent.
  sci.read(Sci::kScsr);
  sci.write(Sci::kScdr, 'x', 2.0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].start, 2.0);
  EXPECT_EQ(sci.status() & (Sci::kTdre | Sci::kTc), Sci::kTdre) << "x moved to the shift register";
  // x still fills the shift register, so y waits in the data register until advance() reaches the
  // end of the first frame.
  sci.write(Sci::kScdr, 'y', 2.0001);
  EXPECT_EQ(sci.status() & Sci::kTdre, 0);
  EXPECT_FALSE(sci.txFree());
  EXPECT_NEAR(sci.nextEvent(), 2.0 + frame, 1e-12);
  sci.advance(2.0 + frame);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].data, 'y');
  EXPECT_NEAR(sent[1].start, 2.0 + frame, 1e-12);
  EXPECT_EQ(sci.status() & (Sci::kTdre | Sci::kTc), Sci::kTdre);
  // Slightly more than two frames, so that rounding in the sum of times cannot leave the end of y
  // just ahead.
  sci.advance(2.0 + 2.001 * frame);
  EXPECT_EQ(sci.status() & (Sci::kTdre | Sci::kTc), Sci::kTdre | Sci::kTc);
}

TEST_F(BoardSci, NothingGoesOutWithTheTransmitterOff) {
  sci.write(Sci::kSccr2, Sci::kRe, 0);
  sci.write(Sci::kScdr, 'x', 1.0);
  EXPECT_TRUE(sent.empty());
  sci.write(Sci::kSccr2, 0, 0);
  in('a', 1.0);
  EXPECT_EQ(sci.status() & Sci::kRdrf, 0) << "nor comes in with the receiver off";
}

TEST_F(BoardSci, NinthBitsTravelInSCCR1) {
  sci.write(Sci::kSccr1, Sci::kM | Sci::kT8, 0);
  sci.write(Sci::kScdr, 0x55, 1.0);
  ASSERT_EQ(sent.size(), 1u);
  // T8 supplies bit 8: 0x100 | 0x55.
  EXPECT_EQ(sent[0].data, 0x155);
  Decoded d;
  d.received = true;
  d.data = 0x1AA;
  sci.receive(d, 2.0);
  // On the way in, 0x1AA is split: bit 8 goes to R8 and the low byte 0xAA to SCDR.
  EXPECT_EQ(sci.peek(Sci::kSccr1) & Sci::kR8, Sci::kR8);
  EXPECT_EQ(sci.peek(Sci::kScdr), 0xAA);
}

TEST_F(BoardSci, InterruptPendsForEachEnabledCause) {
  EXPECT_EQ(sci.pendingVector(), 0) << "TDRE and TC are set but not enabled";
  sci.write(Sci::kSccr2, Sci::kTe | Sci::kRe | Sci::kTie, 0);
  EXPECT_EQ(sci.pendingVector(), Sci::kVector);
  sci.write(Sci::kSccr2, Sci::kTe | Sci::kRe | Sci::kRie, 0);
  EXPECT_EQ(sci.pendingVector(), 0);
  in('a', 1.0);
  EXPECT_EQ(sci.pendingVector(), Sci::kVector);
  sci.read(Sci::kScsr);
  sci.read(Sci::kScdr);
  EXPECT_EQ(sci.pendingVector(), 0);
  sci.write(Sci::kSccr2, Sci::kTe | Sci::kRe | Sci::kIlie, 0);
  in('b', 2.0);
  // RDRF is set as well, but RIE is off, so the vector can come only from IDLE, which rises about
  // 1 ms after the byte.
  sci.advance(3.0);
  EXPECT_EQ(sci.pendingVector(), Sci::kVector) << "IDLE";
}

}  // namespace
}  // namespace eepgm::board
