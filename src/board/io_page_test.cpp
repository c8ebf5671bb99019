// The I/O page: its owners cover it once, and a look at any register
// through it changes nothing the program sees.
#include "board/io_page.h"

#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "support/byte_text.h"

namespace eepgm::board {
namespace {

TEST(IoPage, OwnersMustCoverEveryAddressOnce) {
  struct Case {
    const char* what;
    std::initializer_list<RegisterRange> ranges;
    bool whole;
  };
  const Case cases[] = {
      {"the whole page in two", {{0x00, 0x0F}, {0x10, 0x1F}}, true},
      {"out of order", {{0x10, 0x1F}, {0x00, 0x0F}}, true},
      {"a gap at $10", {{0x00, 0x0F}, {0x11, 0x1F}}, false},
      {"$0F owned twice", {{0x00, 0x0F}, {0x0F, 0x1F}}, false},
      {"the last address missing", {{0x00, 0x1E}}, false},
      {"past the page", {{0x00, 0x20}}, false},
      {"first after last", {{0x00, 0x1F}, {0x05, 0x04}}, false},
      {"no owner at all", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IoPage::coversOnce(c.ranges), c.whole) << c.what;
}

// A program that takes every two-step and latched path of the SCI and the
// timer, run one instruction at a time on two boards alike; on one of them
// every I/O register is looked at before each instruction.  The program's
// registers, what it sent and the registers at the end must not differ.
TEST(IoPage, LookingAtARegisterChangesNothingTheProgramSees) {
  const std::string program = bytes({
      0xB6, 0x11,  // 007D LDA SCDR   without an SCSR read first: RDRF stays
      0xB6, 0x10,  // 007F LDA SCSR   the first step for RDRF, TDRE and TC
      0xB6, 0x11,  // 0081 LDA SCDR   the second: RDRF clears
      0xB6, 0x19,  // 0083 LDA $19    counter low, TSR unread: TOF stays
      0xB6, 0x18,  // 0085 LDA $18    counter high: the low byte is latched
      0x9D, 0x9D,  // 0087 NOP NOP
      0xB6, 0x19,  // 0089 LDA $19    the latched low byte
      0xB6, 0x14,  // 008B LDA ICR1H  holds the capture (an edge comes here)
      0xB6, 0x15,  // 008D LDA ICR1L  lets it go
      0xB6, 0x13,  // 008F LDA TSR    the first step for every flag set
      0xB6, 0x19,  // 0091 LDA $19    TOF clears
      0xB6, 0x15,  // 0093 LDA ICR1L  ICF1 clears
      0xB7, 0x17,  // 0095 STA OCR1L  OCF1 clears
      0xB6, 0x1D,  // 0097 LDA ICR2L  ICF2 clears
      0xB7, 0x1F,  // 0099 STA OCR2L  OCF2 clears
      0xB7, 0x11,  // 009B STA SCDR   after the SCSR read: TDRE clears
      0xB6, 0x10,  // 009D LDA SCSR
      0xB6, 0x13,  // 009F LDA TSR
      0x20, 0xFE,  // 00A1 BRA *
  });
  const int kInstructions = 19;
  constexpr int kEdgeBefore = 8;  // the LDA ICR1L at $008D

  struct Side {
    Board board{Config{}};
    double now = 1.0;
    std::string why;
  };
  Side looked, alone;
  for (Side* s : {&looked, &alone}) {
    Board& b = s->board;
    b.connect({}, s->now);
    b.reset(s->now);
    b.receive(1, s->now);
    for (std::size_t i = 0; i < program.size(); ++i)
      b.poke(static_cast<uint16_t>(0x7D + i), static_cast<uint8_t>(program[i]));
    // The timer counts from the reset: after more than a turn of the
    // counter TOF, OCF1 and OCF2 are set when the start byte starts the
    // program, with the SCI as the bootstrap ROM left it.
    s->now += 0.2;
    b.send(bytes({0xFF}), s->now);
    ASSERT_TRUE(b.stopCpu(s->now, s->why)) << s->why;
    // A byte in SCDR, and both captures taken.
    b.send("x", s->now);
    Pins p = b.config().pins;
    p.tcap1 = p.tcap2 = false;
    b.setPins(p, s->now);
    p.tcap1 = p.tcap2 = true;
    b.setPins(p, s->now);
  }
  ASSERT_EQ(looked.board.peek(0x10) & 0x20, 0x20) << "RDRF set to begin with";
  ASSERT_EQ(looked.board.peek(0x13) & 0xF8, 0xF8) << "every timer flag set to begin with";

  auto page = [](const Board& b) {
    std::string all;
    for (uint16_t a = IoPage::kFirst; a < IoPage::kFirst + IoPage::kSize; ++a)
      all += static_cast<char>(b.peek(a));
    return all;
  };
  for (int i = 0; i < kInstructions; ++i) {
    page(looked.board);
    if (i == kEdgeBefore) {
      for (Side* s : {&looked, &alone}) {
        Pins p = s->board.config().pins;
        p.tcap1 = false;
        s->board.setPins(p, s->now);
      }
    }
    for (Side* s : {&looked, &alone}) ASSERT_EQ(s->board.stepCpu(1, s->now, s->why), 1) << s->why;
    const Cpu6805::Registers a = looked.board.cpuState(looked.now).regs;
    const Cpu6805::Registers b = alone.board.cpuState(alone.now).regs;
    ASSERT_EQ(a.pc, b.pc) << "instruction " << i;
    EXPECT_EQ(a.a, b.a) << "A after the instruction at PC " << std::hex << a.pc;
    EXPECT_EQ(a.ccr, b.ccr) << "CCR after the instruction at PC " << std::hex << a.pc;
  }
  EXPECT_EQ(looked.board.cpuState(looked.now).regs.pc, 0x00A1) << "the program ran to its end";
  EXPECT_EQ(page(looked.board), page(alone.board)) << "the registers at the end";
  for (Side* s : {&looked, &alone}) s->board.continueCpu(s->now, s->why);
  looked.now += 0.01;
  alone.now += 0.01;
  EXPECT_EQ(looked.board.receive(8, looked.now), alone.board.receive(8, alone.now));
}

}  // namespace
}  // namespace eepgm::board
