#include "board/board.h"

#include <gtest/gtest.h>

#include <string>

namespace eepgm::board {
namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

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

  void open(const LineFormat& format = {}) {
    board.connect(format, now);
    now += board.config().reset_delay;
    ASSERT_EQ(board.receive(8, now), bytes({0x00})) << "the first byte after reset";
  }
  /// One request; returns everything that came back.
  std::string ask(int hi, int lo, int data) {
    board.send(bytes({hi, lo, data}), now);
    now += 0.001;
    return board.receive(8, now);
  }

  Board board;
  double now = 100.0;
};

TEST_F(BoardProtocol, FirstByteComesResetDelayAfterTheOpen) {
  board.connect({}, now);
  EXPECT_EQ(board.available(now), 0u);
  EXPECT_DOUBLE_EQ(board.nextEvent(now), now + 0.3);
  EXPECT_EQ(board.available(now + 0.299), 0u);
  EXPECT_EQ(board.receive(8, now + 0.3), bytes({0x00}));
  EXPECT_EQ(board.nextEvent(now + 0.3), std::numeric_limits<double>::infinity());
  EXPECT_EQ(board.wireToPc(), bytes({0x00}));
}

TEST_F(BoardProtocol, ResetByteIsConfigurable) {
  board.config().reset_byte = 0x5A;
  board.connect({}, now);
  EXPECT_EQ(board.receive(8, now + 0.3), bytes({0x5A}));
}

TEST_F(BoardProtocol, BurnsReadsBackAndADumpDisturbsNothing) {
  open();
  EXPECT_EQ(ask(0x08, 0x00, 0x5A), bytes({0x5A}));
  EXPECT_EQ(ask(0x08, 0x01, 0x00), bytes({0x00}));
  EXPECT_EQ(board.peek(0x0800), 0x5A);
  // Reading is a request with data $FF.
  EXPECT_EQ(ask(0x08, 0x00, 0xFF), bytes({0x5A}));
  EXPECT_EQ(ask(0x08, 0x02, 0xFF), bytes({0xFF})) << "erased EEPROM";
  EXPECT_EQ(board.peek(0x0800), 0x5A);
  EXPECT_EQ(board.wireFromPc(),
            bytes({0x08, 0x00, 0x5A, 0x08, 0x01, 0x00, 0x08, 0x00, 0xFF, 0x08, 0x02, 0xFF}));
}

TEST_F(BoardProtocol, ProgrammingModeByArea) {
  struct Case {
    uint16_t address;
    uint8_t before;
    uint8_t answer;  // to the data $A5
  };
  const Case cases[] = {
      {0x0020, 0xFF, 0xA5},  // user EEPROM
      {0x0100, 0xFF, 0xA5},  // option byte
      {0x01FF, 0xFF, 0xA5},  // EEPROM1
      {0x1EFF, 0xFF, 0xA5},  // main EEPROM
      {0x1FFE, 0xFF, 0xA5},  // user vectors
      {0x0090, 0x00, 0xA5},  // RAM
      {0x0001, 0x00, 0xA5},  // an I/O register
      {0x0200, 0x00, 0x00},  // bootstrap ROM 1: dropped
      {0x1F00, 0x00, 0x00},  // bootstrap ROM 2
      {0x1FE0, 0x1F, 0x1F},  // bootstrap vectors
      {0x0400, 0x00, 0x00},  // nothing there
      {0x000F, 0x0C, 0x0C},  // SCCR2: the ROM keeps its line
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(ask(c.address >> 8, c.address & 0xFF, 0xFF), bytes({c.before}));
    EXPECT_EQ(ask(c.address >> 8, c.address & 0xFF, 0xA5), bytes({c.answer}));
  }
}

TEST_F(BoardProtocol, ThirteenAddressLines) {
  open();
  EXPECT_EQ(ask(0x28, 0x20, 0x42), bytes({0x42}));
  EXPECT_EQ(board.peek(0x0820), 0x42);
  EXPECT_EQ(ask(0x08, 0x20, 0xFF), bytes({0x42}));
}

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
  EXPECT_EQ(ask(0x00, 0x90, 0x12), bytes({0x12}));
  EXPECT_EQ(ask(0x00, 0x7D, 0x34), bytes({0x34})) << "$7D later does not change the mode";
  EXPECT_EQ(ask(0x00, 0x90, 0xFF), bytes({0x12}));
  EXPECT_EQ(ask(0x00, 0x7D, 0xFF), bytes({0x34}));
}

TEST_F(BoardProtocol, EachResetStartsAFreshModeAndEachOpenResets) {
  open();
  EXPECT_EQ(ask(0x00, 0x90, 0x12), bytes({0x12}));
  board.disconnect(now);
  open();
  EXPECT_EQ(ask(0x00, 0x7D, 0x56), bytes({0x56}));
  EXPECT_EQ(ask(0x00, 0x90, 0xFF), bytes({0xFF})) << "a RAM load now";
}

TEST_F(BoardProtocol, BytesBeforeTheOpenAndAfterTheCloseAreLost) {
  open();
  board.send(bytes({0x08, 0x00, 0x11}), now);
  board.disconnect(now);
  EXPECT_EQ(board.available(now + 1), 0u);
  board.connect({}, now + 1);
  EXPECT_EQ(board.receive(8, now + 1.3), bytes({0x00}));
}

TEST_F(BoardProtocol, EraseOffOnlyClearsBits) {
  board.config().erase = false;
  open();
  EXPECT_EQ(ask(0x08, 0x00, 0xF0), bytes({0xF0}));
  EXPECT_EQ(ask(0x08, 0x00, 0x3C), bytes({0x30})) << "old & new";
  EXPECT_EQ(ask(0x00, 0x90, 0x3C), bytes({0x3C})) << "RAM is not EEPROM";
  board.config().erase = true;
  EXPECT_EQ(ask(0x08, 0x00, 0x3C), bytes({0x3C}));
}

TEST_F(BoardProtocol, SilentChipNeverAnswers) {
  board.config().faults.silent = true;
  board.connect({}, now);
  EXPECT_EQ(board.nextEvent(now), now + 0.3);
  EXPECT_EQ(board.available(now + 10), 0u);
  board.send(bytes({0x08, 0x00, 0xFF}), now + 10);
  EXPECT_EQ(board.available(now + 11), 0u);
  EXPECT_EQ(board.nextEvent(now + 11), std::numeric_limits<double>::infinity());
}

TEST_F(BoardProtocol, BadCellReadsBackWrong) {
  board.config().faults.bad_cell = 0x0105;
  board.config().faults.bad_xor = 0x10;
  open();
  EXPECT_EQ(ask(0x01, 0x04, 0x33), bytes({0x33}));
  EXPECT_EQ(ask(0x01, 0x05, 0x33), bytes({0x23}));
  EXPECT_EQ(board.peek(0x0105), 0x33) << "the cell itself holds the byte";
}

TEST_F(BoardProtocol, LateEchoComesAfterTheDelay) {
  board.config().faults.echo_delay = 0.15;
  open();
  board.send(bytes({0x08, 0x00, 0x77}), now);
  EXPECT_DOUBLE_EQ(board.nextEvent(now), now + 0.15);
  EXPECT_EQ(board.available(now + 0.149), 0u);
  EXPECT_EQ(board.receive(8, now + 0.15), bytes({0x77}));
}

TEST_F(BoardProtocol, StopsAnsweringAfterNRequests) {
  board.config().faults.stop_after = 2;
  open();
  EXPECT_EQ(ask(0x00, 0x90, 0xFF), bytes({0x00}));
  EXPECT_EQ(ask(0x00, 0x91, 0xFF), bytes({0x00}));
  EXPECT_EQ(ask(0x00, 0x92, 0xFF), "");
  EXPECT_EQ(ask(0x00, 0x92, 0xFF), "");
}

}  // namespace
}  // namespace eepgm::board
