// The attached session reads the board's answers as the board writes them:
// what it cannot take is refused, never read as other bytes or registers.

#include "dap/attached_board.h"

#include <gtest/gtest.h>

namespace eepgm::dap {
namespace {

using Why = board::Debugger::Stop::Why;
using namespace std::string_literals;

TEST(AttachedBoardAnswers, MemRowsGiveTheirBytesAndAShortOrStrayRowIsRefused) {
  const std::string two_rows =
      "0803  0D A6 0C B7 0F AE 00 D6 - 08 1E 27 08 0F 10 FD B7   ..........'.....  start+3\n"
      "0813  11 5C 20 F3             -                           .\\ .              wait+4\n";
  struct Case {
    std::string answer;
    uint16_t first;
    std::size_t count;
    std::string bytes;  // "" for a refusal
  } cases[] = {
      // Two rows, the last a partial one, with the labels of their first bytes.
      {two_rows, 0x0803, 20,
       "\x0D\xA6\x0C\xB7\x0F\xAE\x00\xD6\x08\x1E\x27\x08\x0F\x10\xFD\xB7\x11\x5C\x20\xF3"s},
      {"080E  08 0F 10                -                           ...               next+4\n",
       0x080E, 3, "\x08\x0F\x10"},
      // Fewer bytes than asked: its text column ("AB") is no byte.
      {"0040  41 42                   -                           AB\n", 0x0040, 3, ""},
      {two_rows, 0x0803, 24, ""},
      // A row of another address.
      {two_rows, 0x0800, 20, ""},
      {"eepgm-board: mem goes past $1FFF\n", 0x1FF0, 20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    if (c.bytes.empty()) {
      EXPECT_THROW(answers::memBytes(c.answer, c.first, c.count), TargetRefused);
    } else {
      EXPECT_EQ(answers::memBytes(c.answer, c.first, c.count), c.bytes);
    }
  }
}

TEST(AttachedBoardAnswers, BacktraceIoRegsAndStatusAreTakenApart) {
  const auto calls = answers::backtraceCalls(
      "PC=0087 (inner, calls.asm:12)\n"
      "  call to 0087 (inner) from 0083 (outer+2, calls.asm:7)\n"
      "  interrupt to 0090 (sci) from 0081 (main+1, calls.asm:3)\n");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].from, 0x0083);
  EXPECT_FALSE(calls[0].interrupt);
  EXPECT_EQ(calls[1].from, 0x0081);
  EXPECT_TRUE(calls[1].interrupt);
  EXPECT_TRUE(answers::backtraceCalls("PC=0817 (done, demo.asm:29)").empty());
  EXPECT_THROW(answers::backtraceCalls("PC=0087\n  call to 0087 (inner)\n"), TargetRefused);

  const auto io = answers::ioRegisters(
      "$0000 PORTA  00  00000000\n"
      "$0010 SCSR   C0 TDRE=1 TC=1 RDRF=0 IDLE=0 OR=0 NF=0 FE=0\n"
      "$0018 TC     49AD\n");
  ASSERT_EQ(io.size(), 3u);
  EXPECT_EQ(io[0].name, "PORTA");
  EXPECT_TRUE(io[0].bits.empty()) << "a port's digits are no named bits";
  EXPECT_EQ(io[1].value, 0xC0u);
  ASSERT_EQ(io[1].bits.size(), 7u);
  EXPECT_EQ(io[1].bits[0], (std::pair<std::string, bool>{"TDRE", true}));
  EXPECT_EQ(io[1].bits[2], (std::pair<std::string, bool>{"RDRF", false}));
  EXPECT_EQ(io[2].address, 0x0018);
  EXPECT_EQ(io[2].bytes, 2);
  EXPECT_EQ(io[2].value, 0x49ADu);
  EXPECT_THROW(answers::ioRegisters("SCSR C0\n"), TargetRefused);

  // The bootstrap ROM runs: its registers, and no stop.
  const RegsLine boot =
      answers::regsLine("PC=0000 A=00 X=00 SP=00FF CC=E8 H=0 I=1 N=0 Z=0 C=0 bootstrap cycles=0\n");
  EXPECT_EQ(boot.run, "bootstrap");
  EXPECT_EQ(boot.registers.sp, 0xFF);
  EXPECT_EQ(boot.registers.ccr, 0xE8);
  const RegsLine held = answers::regsLine(
      "PC=0814 A=48 X=13 SP=00FF CC=E9 H=0 I=1 N=0 Z=0 C=1 stopped cycles=25263164  at wait+5 "
      "(demo.asm:27)\n");
  EXPECT_EQ(held.run, "stopped");
  EXPECT_EQ(held.registers.pc, 0x0814);
  EXPECT_EQ(held.registers.a, 0x48);
  EXPECT_EQ(held.registers.x, 0x13);
  EXPECT_THROW(answers::regsLine("the chip is running\n"), TargetRefused);
  EXPECT_FALSE(answers::statusStop("switch=bootstrap erase=on chip=bootstrap\n"));

  // A watch stops after the access's instruction: its PC is where it stopped.
  struct Case {
    std::string line;
    Why why;
    uint16_t pc;
  } stops[] = {
      {"stop: watch $0011 write $48 by PC=0812 (wait+3, demo.asm:26), stopped at 0814 (wait+5, "
       "demo.asm:27)",
       Why::kWatch, 0x0814},
      {"stop: break at 0812 (wait+3, demo.asm:26) if X == 3", Why::kBreak, 0x0812},
      {"stop: step at 0819", Why::kStep, 0x0819},
  };
  for (const Case& c : stops) {
    SCOPED_TRACE(c.line);
    const auto s = answers::statusStop("switch=user erase=on chip=stopped\n" + c.line + "\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->why, c.why);
    EXPECT_EQ(s->pc, c.pc);
    EXPECT_EQ(s->text, c.line.substr(6));
  }
}

}  // namespace
}  // namespace eepgm::dap
