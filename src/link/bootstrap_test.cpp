#include "link/bootstrap.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/byte_text.h"
#include "support/scenario.h"
#include "support/scripted_line.h"

namespace eepgm::bootstrap {
namespace {

using test::ResetOnly;
using test::ScriptedLine;
using test::TestMachine;
using test::TestWaiter;

// The wait for the chip's first byte with no watcher, as a program with no
// screen and no keyboard runs it.
TEST(LinkFirstByte, ArrivesAfterTheResetOrTheLimitPasses) {
  for (bool silent : {false, true}) {
    board::Config cfg = test::TestMachine::defaultBoard();
    cfg.faults.silent = silent;
    test::TestMachine m(cfg);
    Line line{*m.serial, *m.waiter, m.clock, m.controls.get()};
    line.serial.open(kPortSpec);
    const double start = m.clock.now();
    FirstByte got = awaitFirstByte(line, 2.0);
    const double took = m.clock.now() - start;
    EXPECT_EQ(got, silent ? FirstByte::kSilent : FirstByte::kArrived);
    if (silent) {
      EXPECT_GT(took, 2.0);
      EXPECT_LT(took, 2.1);
    } else {
      EXPECT_LT(took, 0.1);
      EXPECT_EQ(m.board->wireToPc().size(), 1u);
    }
    // The byte is dropped, nothing is sent, and the line stays open.
    EXPECT_EQ(line.serial.waiting(), 0u);
    EXPECT_EQ(m.board->wireFromPc(), "");
    EXPECT_TRUE(line.serial.isOpen());
  }
}

// A byte from before the press (a reset of the board's own, here with $11
// as its byte) is no answer where a reset line took the press: the press's
// own byte ($22) answers.  A restarted wait keeps what is waiting, and a
// port with no reset line answers with the byte there.
TEST(LinkFirstByte, BytesWaitingAtAPressThatAResetLineTookAreDropped) {
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restarted" : "first press");
    TestMachine m;
    ScriptedLine line(*m.serial);
    TestWaiter waiter(m.script, m.clock, line, m.controls.get());
    Line l{line, waiter, m.clock, m.controls.get()};
    l.serial.open(kPortSpec);
    m.board->config().reset_byte = 0x11;
    m.board->reset(m.clock.now());
    m.board->config().reset_byte = 0x22;
    EXPECT_EQ(awaitFirstByte(l, 2.0, {}, {}, restart), FirstByte::kArrived);
    EXPECT_EQ(line.received, restart ? "\x11" : "\x11\x22");
    EXPECT_EQ(line.waiting(), restart ? 1u : 0u);
  }
  TestMachine m;
  ScriptedLine line;
  TestWaiter waiter(m.script, m.clock, line);
  Line l{line, waiter, m.clock};
  l.serial.open(kPortSpec);
  line.arrive("\x32");
  EXPECT_EQ(awaitFirstByte(l, 2.0), FirstByte::kArrived);
  EXPECT_EQ(line.received, "\x32");
}

// The bytes that answer a wait on a port that cannot tell the board's
// switch: a run of text is a program's, anything shorter or not all text
// is the bootstrap's first byte and what follows it, left for the caller.
TEST(LinkFirstByte, ARunOfTextIsAProgramsAndFewerBytesStillAnswer) {
  struct Case {
    std::string arrive;
    bool own_program;
    std::size_t left;  // waiting after an answer
  };
  const Case cases[] = {
      {"AB", false, 1},        {"ABCD", false, 3}, {std::string("\0Hello\r\n", 8), false, 7},
      {"ABCD\x01", false, 0},  {"ABCDE", true, 0}, {"Hello from eepgm!\r\n", true, 0},
      {"\r\n\r\nok", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arrive));
    TestMachine m;
    ScriptedLine line;
    TestWaiter waiter(m.script, m.clock, line);
    Line l{line, waiter, m.clock};
    l.serial.open(kPortSpec);
    line.arrive(c.arrive);
    std::vector<OwnProgram> told;
    Heard heard;
    const FirstByte got = awaitFirstByte(
        l, 2.0, {},
        [&](OwnProgram why) {
          told.push_back(why);
          return true;
        },
        false, &heard);
    if (c.own_program) {
      EXPECT_EQ(got, FirstByte::kSilent) << "the wait went on";
      EXPECT_EQ(told, std::vector<OwnProgram>{OwnProgram::kTextArrived});
      EXPECT_EQ(line.waiting(), 0u) << "the run dropped";
      // All of it is heard, the first eight bytes kept.
      EXPECT_EQ(heard.count, c.arrive.size());
      EXPECT_EQ(heard.first, c.arrive.substr(0, Heard::kKept));
    } else {
      EXPECT_EQ(got, FirstByte::kArrived);
      EXPECT_TRUE(told.empty());
      EXPECT_EQ(line.waiting(), c.left);
      EXPECT_EQ(heard.count, 0u);
    }
  }
}

// The demo burnt into EEPROM (data/demo.asm): from its reset vector it sends
// "Hello from eepgm!" and then echoes each key.
void burnDemo(board::Board& board) {
  pokeS1(readText(EEPGM_SOURCE_DIR "/tests/fixtures/demo.s19"), [&](int address, int byte) {
    board.poke(static_cast<uint16_t>(address), static_cast<uint8_t>(byte));
  });
}

// A chip left at User runs the demo at the wait's press.  Where the board
// tells its switch, that is known at once; elsewhere its text shows it.
// Either way its bytes answer nothing, and once the switch is back at
// Bootstrap a Reset answers; with no one to wait on, the wait ends.
TEST(LinkFirstByte, AChipAtUserAnswersNothingUntilTheSwitchIsBackAndReset) {
  for (bool tells_switch : {true, false}) {
    for (bool waits_on : {true, false}) {
      SCOPED_TRACE(
          std::string(tells_switch ? "built-in board" : "a board that cannot tell its switch") +
          (waits_on ? ", waited on" : ", no one waits"));
      board::Config cfg = TestMachine::defaultBoard();
      cfg.line_timing = true;  // the text comes a byte a millisecond
      cfg.bootstrap = false;
      TestMachine m(cfg);
      burnDemo(*m.board);
      ScriptedLine line(*m.serial);
      // A board that cannot tell its switch still has its Reset pressed.
      ResetOnly reset_only(*m.controls);
      TestWaiter waiter(m.script, m.clock, line, m.controls.get());
      Line l{line, waiter, m.clock,
             tells_switch ? static_cast<BoardControls*>(m.controls.get()) : &reset_only};
      l.serial.open(kPortSpec);
      std::vector<OwnProgram> told;
      double start = 0;
      bool moved = false;
      // A second into the wait the user sets the switch and presses Reset.
      auto watcher = [&](double s) {
        start = s;
        if (!moved && m.clock.now() > s + 1) {
          moved = true;
          m.board->config().bootstrap = true;
          m.board->reset(m.clock.now());
        }
        return WatchAnswer{WatchAnswer::kWait, s + 1.01};
      };
      auto handler = [&](OwnProgram why) {
        told.push_back(why);
        return waits_on;
      };
      const FirstByte got = awaitFirstByte(l, 5.0, watcher, handler);
      const OwnProgram why = tells_switch ? OwnProgram::kSwitchAtUser : OwnProgram::kTextArrived;
      EXPECT_EQ(told, std::vector<OwnProgram>{why});
      if (!waits_on) {
        EXPECT_EQ(got, FirstByte::kOwnProgram);
        if (tells_switch) {
          EXPECT_EQ(line.received, "") << "told before any byte";
        }
        continue;
      }
      EXPECT_EQ(got, FirstByte::kArrived);
      EXPECT_NE(m.board->wireToPc().find("Hello"), std::string::npos) << "the demo ran";
      EXPECT_TRUE(moved);
      EXPECT_GT(m.clock.now(), start + 1);
      EXPECT_EQ(line.received.back(), '\0') << "the bootstrap's byte answered";
      EXPECT_EQ(line.waiting(), 0u) << "nothing of the text left for the exchange";
    }
  }
}

// The switch set back to Bootstrap acts only at the next Reset: what the
// program still sends before it is no answer, on a board that tells its
// switch as on one that does not.
TEST(LinkFirstByte, TextAfterTheSwitchIsSetButBeforeTheResetIsNoAnswer) {
  board::Config cfg = TestMachine::defaultBoard();
  cfg.line_timing = true;
  cfg.bootstrap = false;
  TestMachine m(cfg);
  burnDemo(*m.board);
  ScriptedLine line(*m.serial);
  TestWaiter waiter(m.script, m.clock, line, m.controls.get());
  Line l{line, waiter, m.clock, m.controls.get()};
  l.serial.open(kPortSpec);
  double start = 0;
  int step = 0;
  // At 1 s the switch is set and a key makes the demo send its text again;
  // the Reset comes at 2 s.
  auto watcher = [&](double s) {
    start = s;
    if (step == 0 && m.clock.now() > s + 1) {
      step = 1;
      m.board->config().bootstrap = true;
      m.board->send("x", m.clock.now());
    } else if (step == 1 && m.clock.now() > s + 2) {
      step = 2;
      m.board->reset(m.clock.now());
    }
    return WatchAnswer{WatchAnswer::kWait, s + (step == 0 ? 1.01 : 2.01)};
  };
  std::vector<OwnProgram> told;
  auto handler = [&](OwnProgram why) {
    told.push_back(why);
    return true;
  };
  EXPECT_EQ(awaitFirstByte(l, 5.0, watcher, handler), FirstByte::kArrived);
  EXPECT_EQ(step, 2) << "answered only after the Reset";
  EXPECT_EQ(line.received.back(), '\0') << "the bootstrap's byte answered";
  EXPECT_EQ(told, (std::vector<OwnProgram>{OwnProgram::kSwitchAtUser, OwnProgram::kTextArrived}));
}

}  // namespace
}  // namespace eepgm::bootstrap
