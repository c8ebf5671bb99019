// The bootstrap reset wait on the simulated board: its three variants, the
// elapsed-time field, the time-out prompt and its restarts, ESC.

#include <gtest/gtest.h>

#include <cmath>

#include "boot/reset_wait.h"
#include "link/bootstrap.h"
#include "platform/keys.h"
#include "shell/bootstrap_commands.h"
#include "support/byte_text.h"
#include "support/scenario.h"
#include "support/scripted_line.h"

namespace eepgm::test {
namespace {

// Shown on row 25 once the fifteen seconds have run out. ESC there gives up, and another key
// starts a new wait.
constexpr const char* kRetryPrompt = "Press any key to continue or ESC to quit";

// With this fault the board's byte does not reach the PC, so a wait can end only by its time-out
// and ESC.
board::Config silentBoard() {
  board::Config cfg = TestMachine::defaultBoard();
  cfg.faults.silent = true;
  return cfg;
}

// The wait on the machine's console, line and files.
bool waitOn(Platform& pf, State& st, ResetVariant v) {
  // The line is put together from whatever the given platform holds, so a test that builds its own
  // Platform also chooses the waiter and the board controls that the wait works with.
  bootstrap::Line line{pf.serial, pf.waiter, pf.clock, pf.controls};
  return resetWait(consoleOf(pf), line, pf.files, st, v);
}

// Opens the port as the callers do and runs the wait.
RunResult runWait(TestMachine& m, ResetVariant v, bool& answered) {
  // `answered` is filled in from inside the routine. Callers preset it to the opposite of what
  // they expect, so a wait that does not return cannot pass for a right result.
  return runRoutine(m, [&](Platform& pf, State& st) {
    // The port has to be open before the wait begins. The wait does not hand it back open in every
    // case: when it gives up, it closes it.
    pf.serial.open(bootstrap::kPortSpec);
    answered = waitOn(pf, st, v);
  });
}

// The expected texts of one variant, compared in full. The variants differ in small things, such
// as "Timeout" against "Time out", a full stop at the end and the width of the seconds field, so a
// text shared between them would break a case.
struct VariantCase {
  ResetVariant variant;
  const char* row8;
  const char* row10;
  const char* row12;
  std::string row25;  // at 0 seconds
  const char* row20;
  const char* row21;
  int giveup_row, giveup_col;  // the cursor after ESC at the time-out prompt
};

// Only the RAM variant leaves the cursor on row 25 after ESC, at column 46; the other two leave it
// at the start of row 24.
const VariantCase kVariants[] = {
    {ResetVariant::kProgramEEPROM, "    Place the User/Bootstrap switch in the Bootstrap position",
     "    Turn the Erase switch ON", "    Press the Reset switch, or <ESC> to quit",
     "Timeout: 15 seconds. Elapsed time:    0", "    Need more time, or MC68HC805B6 not responding",
     "    Check wiring and switch setting", 24, 1},
    {ResetVariant::kProgramRAM, "    Place the User/Bootstrap switch to the Bootstrap position",
     "    Reset programming board, or ESC to quit", "", "Time out: 15 seconds. Elapsed time:  0",
     "    Need more time, or MC68HC805B6 not responding.", "    Check wiring and switch setting.",
     25, 46},
    {ResetVariant::kMemoryDump, "    Place User/Bootstrap switch in the Bootstrap position",
     "    Reset programming board, or ESC to quit", "", "Timeout: 15 seconds. Elapsed time:   0",
     "    Need more time, or MC68HC805B6 not responding", "    Check wiring and switch setting", 24,
     1},
};

TEST(BootResetWait, EachVariantShowsItsTextsAndGivesUpAtTheTimeOutPrompt) {
  for (const VariantCase& c : kVariants) {
    TestMachine m(silentBoard());
    // This step is the first in the script and so runs while the field still shows 0 and before
    // anything stands on rows 20 and 21.
    m.script.check([&] {
      EXPECT_EQ(m.screen.rowTrimmed(8), c.row8);
      EXPECT_EQ(m.screen.rowTrimmed(10), c.row10);
      EXPECT_EQ(m.screen.rowTrimmed(12), c.row12);
      EXPECT_EQ(m.screen.rowTrimmed(25), c.row25);
      EXPECT_EQ(m.screen.rowTrimmed(20), "");
      // The built-in board tells its switch.
      EXPECT_EQ(m.screen.rowTrimmed(16), "    The User/Bootstrap switch is at Bootstrap");
    });
    m.script.when(25, kRetryPrompt);
    m.script.check([&] {
      EXPECT_EQ(m.screen.rowTrimmed(20), c.row20);
      EXPECT_EQ(m.screen.rowTrimmed(21), c.row21);
      EXPECT_EQ(m.screen.rowTrimmed(22), "    Nothing came from the chip");
      EXPECT_EQ(m.screen.rowTrimmed(8), c.row8);  // not cleared
    });
    m.script.key(key::plain(key::kEsc));
    bool answered = true;
    RunResult r = runWait(m, c.variant, answered);
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(m.state.gaveUp());
    EXPECT_EQ(m.screen.rowTrimmed(25), "");
    EXPECT_EQ(m.screen.rowTrimmed(20), c.row20);  // only row 25 is blanked
    EXPECT_EQ(m.screen.row(), c.giveup_row);
    EXPECT_EQ(m.screen.col(), c.giveup_col);
    // Giving up closes the port that runWait opened, so the caller has nothing left to close.
    EXPECT_FALSE(m.serial->isOpen());
    EXPECT_EQ(m.board->wireFromPc(), "");
  }
}

// A chip that sends a program's text and nothing else: the time-out says
// what came (the count and the first bytes), and a new wait, with nothing
// coming, says nothing came.
TEST(BootResetWait, ATimeOutSaysWhatCameThatWasNoAnswer) {
  TestMachine m;
  ScriptedLine line;
  line.device = "/dev/ttyUSB0";
  // The machine's own waiter serves its own serial line. A test with another line needs a waiter
  // built on that line, and a Platform that holds both.
  TestWaiter waiter(m.script, m.clock, line);
  Platform pf{m.screen, m.display, m.keyboard, m.clock, waiter, *m.files, *m.commands, line};
  // The pause lets the wait begin first, so the text arrives during it and is counted as what
  // came.
  m.script.pause(1);
  // Seventeen characters with CR and LF make the 19 bytes of the report. It shows the first eight,
  // "Hello fr", and then the dots.
  m.script.check([&] { line.arrive("Hello from eepgm!\r\n"); });
  m.script.when(25, kRetryPrompt);
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(16), "    MC68HC805B6 is running its own program");
    EXPECT_EQ(m.screen.rowTrimmed(22),
              "    19 bytes came, not the bootstrap's answer: 48 65 6C 6C 6F 20 66 72 ...");
  });
  // The blank starts a second wait, whose count begins at zero again; otherwise row 22 would still
  // speak of the 19 bytes.
  m.script.key(" ");
  m.script.when(25, kRetryPrompt);
  m.script.check([&] { EXPECT_EQ(m.screen.rowTrimmed(22), "    Nothing came from the chip"); });
  m.script.key(key::plain(key::kEsc));
  RunResult r = runRoutine(m, pf, [&](Platform& p, State& st) {
    p.serial.open(bootstrap::kPortSpec);
    waitOn(p, st, ResetVariant::kMemoryDump);
  });
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
}

TEST(BootResetWait, ElapsedTimeCountsUpToFifteenWithoutSpinning) {
  TestMachine m(silentBoard());
  double start = 0;
  // Taken at the script's first step, so the times below are measured from the start of the wait
  // on the simulated clock.
  m.script.check([&] { start = m.clock.now(); });
  std::vector<std::string> shown;
  for (int s = 0; s <= 15; ++s) {
    // The field rounds: 0 at 0.1 s, then s at s - 0.1 s, 15 last at 14.9 s.
    m.script.pause(s == 0 ? 0.1 : s == 1 ? 0.8 : 1.0);
    // The seconds stand in the three columns from offset 36, set to the right: "  9", then " 10".
    // That is why the expected texts have two blanks before one digit and one before two.
    m.script.check([&] { shown.push_back(m.screen.rowText(25).substr(36, 3)); });
  }
  double prompt_at = 0;
  m.script.when(25, kRetryPrompt);
  m.script.check([&] { prompt_at = m.clock.now() - start; });
  m.script.key(key::plain(key::kEsc));
  bool answered = true;
  RunResult r = runWait(m, ResetVariant::kProgramEEPROM, answered);
  ASSERT_TRUE(r.ended) << r.why;
  std::vector<std::string> expected;
  for (int s = 0; s <= 15; ++s) expected.push_back((s < 10 ? "  " : " ") + std::to_string(s));
  EXPECT_EQ(shown, expected);
  // The prompt may not come before the full fifteen seconds, and may be late by less than a tenth.
  EXPECT_GT(prompt_at, 15.0);
  EXPECT_LT(prompt_at, 15.1);
  // Roughly one wait per change of the field, not one per pass.
  EXPECT_LT(m.waiter->idle_waits, 100);
}

TEST(BootResetWait, AnyOtherKeyAtThePromptStartsTheWaitAgain) {
  TestMachine m(silentBoard());
  double restart = 0;
  m.script.when(25, kRetryPrompt);
  // An extended key, to show that the restart does not depend on a printable character.
  m.script.key(key::extended(key::kF1));
  m.script.check([&] {
    // The second time-out is measured from here, which shows that the new wait gets its full
    // fifteen seconds and not a remainder of the first.
    restart = m.clock.now();
    EXPECT_EQ(m.screen.rowTrimmed(20), "");  // cleared and drawn again
    EXPECT_EQ(m.screen.rowTrimmed(12), "    Press the Reset switch, or <ESC> to quit");
    EXPECT_EQ(m.screen.rowTrimmed(25), "Timeout: 15 seconds. Elapsed time:    0");
  });
  // 7.2 seconds round to 7 in the field, well away from the point where it changes.
  m.script.pause(7.2);
  m.script.check(
      [&] { EXPECT_EQ(m.screen.rowTrimmed(25), "Timeout: 15 seconds. Elapsed time:    7"); });
  double second_prompt = 0;
  m.script.when(25, kRetryPrompt);
  m.script.check([&] { second_prompt = m.clock.now() - restart; });
  m.script.key(key::plain(key::kEsc));
  bool answered = true;
  RunResult r = runWait(m, ResetVariant::kProgramEEPROM, answered);
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_FALSE(answered);
  EXPECT_GT(second_prompt, 15.0);
  EXPECT_LT(second_prompt, 15.1);
}

TEST(BootResetWait, AByteThatCameDuringThePromptAnswersTheNewWait) {
  TestMachine m(silentBoard());
  m.script.when(25, kRetryPrompt);
  double key_at = 0;
  // While the prompt is up the board is made able to answer and is reset, so its byte comes before
  // the key is pressed.
  m.script.check([&] {
    m.board->config().faults.silent = false;
    m.board->reset(m.clock.now());
    key_at = m.clock.now();
  });
  m.script.key(" ");
  bool answered = false;
  double answered_at = 0;
  RunResult r = runRoutine(m, [&](Platform& pf, State& st) {
    pf.serial.open(bootstrap::kPortSpec);
    answered = waitOn(pf, st, ResetVariant::kProgramRAM);
    answered_at = pf.clock.now();
  });
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_TRUE(answered);
  // Under a millisecond from the key to the answer: the new wait takes its byte at once and does
  // not sit through any of its time.
  EXPECT_LT(answered_at - key_at, 0.001);
  EXPECT_EQ(m.screen.rowTrimmed(14), "         Programming in process");
  EXPECT_EQ(m.screen.rowTrimmed(25), "");
  // The RAM variant leaves its heading on row 14 and the cursor below it, where the load goes on
  // to show the bytes. The EEPROM variant, by contrast, leaves an empty screen.
  EXPECT_EQ(m.screen.row(), 15);
  EXPECT_EQ(m.screen.col(), 1);
  EXPECT_TRUE(m.serial->isOpen());
}

// The board's Reset is pressed by the wait itself, at its start: the open
// alone brings no byte, however long the port stays open.
TEST(BootResetWait, TheWaitPressesTheBoardsResetAndTheFirstByteComesOnlyThen) {
  board::Config timed = TestMachine::defaultBoard();
  // The simulated line now takes time for each byte, so the answer cannot appear in the same
  // instant as the press.
  timed.line_timing = true;
  TestMachine m(timed);
  // 99 cannot be mistaken for the expected 0, so the check passes only if the routine really read
  // the count.
  std::size_t before_wait = 99;
  double wait_start = 0, answered_at = 0;
  bool answered = false;
  RunResult r = runRoutine(m, [&](Platform& pf, State& st) {
    pf.serial.open(bootstrap::kPortSpec);
    // Thirty simulated seconds with the port open, twice the length of a whole reset wait, and
    // still no byte may have come.
    pf.waiter.wait(pf.clock.now() + 30);
    before_wait = pf.serial.waiting();
    wait_start = pf.clock.now();
    answered = waitOn(pf, st, ResetVariant::kMemoryDump);
    answered_at = pf.clock.now();
  });
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_EQ(before_wait, 0u) << "no byte before the wait";
  EXPECT_GT(wait_start, 30);
  EXPECT_TRUE(answered);
  EXPECT_LT(answered_at - wait_start, 0.01) << "the byte's frame after the press";
  // One zero byte in all came from the board, so there was a single answer to a single press.
  EXPECT_EQ(m.board->wireToPc(), std::string(1, '\0'));
}

TEST(BootResetWait, KeysOtherThanEscAreIgnoredAndTheFirstByteIsDropped) {
  TestMachine m;
  // A letter, two extended keys and Enter: none of them may end the wait or give it up.
  m.script.key("a");
  m.script.key(key::extended(key::kF1));
  m.script.key(key::extended(key::kUp));
  m.script.key(key::plain(key::kEnter));
  bool answered = false;
  std::size_t left = 99;
  RunResult r = runRoutine(m, [&](Platform& pf, State& st) {
    pf.serial.open(bootstrap::kPortSpec);
    answered = waitOn(pf, st, ResetVariant::kProgramEEPROM);
    left = pf.serial.waiting();
  });
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_TRUE(answered);
  EXPECT_FALSE(m.state.gaveUp());
  // One byte came from the board and none is left in the port, so the wait has taken it out
  // itself. Left there, it would be read by the caller as the echo of its first request.
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(m.board->wireToPc().size(), 1u);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(m.screen.rowTrimmed(row), "") << row;
  EXPECT_EQ(m.board->wireFromPc(), "");
}

TEST(BootResetWait, EscDuringThePassClearsTheScreenAndClosesEverything) {
  TestMachine m(silentBoard());
  m.writeFile("open.txt", "x\n");
  // Four seconds in, the wait is still running and the time-out prompt is not up. ESC at this
  // point clears the whole screen, while at the prompt it blanks only row 25.
  m.script.pause(4);
  m.script.key(key::plain(key::kEsc));
  bool answered = true;
  RunResult r = runRoutine(m, [&](Platform& pf, State& st) {
    // This file belongs to the caller and has nothing to do with the wait; it is opened to show
    // that giving up closes all open files, not only the port.
    pf.files.openRead("open.txt");
    pf.serial.open(bootstrap::kPortSpec);
    answered = waitOn(pf, st, ResetVariant::kMemoryDump);
  });
  ASSERT_TRUE(r.ended) << r.why;
  EXPECT_FALSE(answered);
  EXPECT_TRUE(m.state.gaveUp());
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(m.screen.rowTrimmed(row), "") << row;
  EXPECT_FALSE(m.serial->isOpen());
  EXPECT_EQ(m.files->openCount(), 0u);
}

// The demo burnt (data/demo.asm) and the switch left at User: the wait's
// press starts the demo, whose text is no answer.  The wait says so on rows
// 16 and 17 (at once where the board tells its switch, at the text
// elsewhere) and goes on; the switch set back and a Reset answer it, and
// the dump and the burn then go as on a chip in its bootstrap ROM.
TEST(BootResetWait, AChipLeftAtUserIsToldOfAndASetSwitchAndResetAnswer) {
  // Four runs: dump and burn, each on a board that tells its switch and on one that does not. A
  // fresh machine is built for each, so nothing carries over from one to the next.
  for (bool dump : {true, false}) {
    for (bool tells_switch : {true, false}) {
      SCOPED_TRACE(
          std::string(dump ? "dump" : "burn") +
          (tells_switch ? " on the built-in board" : " on a board that cannot tell its switch"));
      board::Config cfg = TestMachine::defaultBoard();
      cfg.line_timing = true;
      // The switch is at User, so a reset starts the program in the chip's memory and not the
      // bootstrap.
      cfg.bootstrap = false;
      TestMachine m(cfg);
      const std::string demo = readText(EEPGM_SOURCE_DIR "/tests/fixtures/demo.s19");
      // The demo's bytes are put straight into the simulated memory, as if burnt earlier. The same
      // text is also written as a file below, for the burn to read.
      pokeS1(demo, [&](int a, int b) {
        m.board->poke(static_cast<uint16_t>(a), static_cast<uint8_t>(b));
      });
      m.writeFile("DEMO.S19", demo);
      // Wraps the machine's own serial line, so the simulated board still does the talking while
      // the test can give the line another device name.
      ScriptedLine line(*m.serial);
      // Stands in for controls that can press Reset but not tell the switch; the Platform below
      // takes either these or the machine's full ones.
      ResetOnly reset_only(*m.controls);
      if (!tells_switch) line.device = "/dev/ttyUSB0";
      TestWaiter waiter(m.script, m.clock, line, m.controls.get());
      Platform pf{m.screen,
                  m.display,
                  m.keyboard,
                  m.clock,
                  waiter,
                  *m.files,
                  *m.commands,
                  line,
                  tells_switch ? static_cast<BoardControls*>(m.controls.get()) : &reset_only};

      // Answers the dump's question for a start; with 8, the first row shown is 800. The burn asks
      // for nothing here.
      if (dump) typeLine(m.script, "8");
      // Where the switch can be read, the message names it; elsewhere the text coming from the
      // demo is the only sign that the chip is not in its bootstrap.
      const char* told = tells_switch ? "    The User/Bootstrap switch is at User"
                                      : "    MC68HC805B6 is running its own program";
      m.script.when(16, told);
      m.script.check([&] {
        EXPECT_EQ(m.screen.rowTrimmed(17), "    Set the switch to Bootstrap and press Reset");
        EXPECT_EQ(m.screen.rowTrimmed(25).substr(0, 9), "Timeout: ");
        EXPECT_EQ(m.board->wireFromPc(), "") << "nothing sent";
      });
      // Three seconds keep well inside the fifteen, so the message must still be there and no
      // time-out prompt can have replaced it.
      m.script.pause(3);
      m.script.check([&] {
        EXPECT_EQ(m.screen.rowTrimmed(16), told) << "still waiting";
        // The switch is set before the reset because the chip goes by its position when it starts;
        // in the other order the demo would run again.
        m.board->config().bootstrap = true;
        m.board->reset(m.clock.now());
      });
      std::vector<std::string> rows;
      // The dump's own closing prompt has the same words as the time-out's, so the prompt alone
      // does not prove that the dump ran; the rows taken with it do.
      m.script.when(
          25, dump ? "Press any key to continue or ESC to quit" : "Press any key to continue");
      m.script.check([&] {
        for (int r = 1; r <= 9; ++r) rows.push_back(m.screen.rowTrimmed(r));
      });
      m.script.key(dump ? "\x1b" : " ");
      // Preset to a failure, so kComplete can only have come from burnCommand.
      BurnOutcome outcome = BurnOutcome::kGaveUp;
      RunResult r = runRoutine(m, pf, [&](Platform& p, State& st) {
        std::string name = "DEMO.S19";
        if (dump) {
          dumpCommand(p, st);
        } else {
          outcome = burnCommand(p, st, name);
        }
      });
      ASSERT_TRUE(r.ended) << r.why << m.screenDump();
      ASSERT_EQ(rows.size(), 9u);
      if (dump) {
        // The first 29 characters are the address with two blanks and eight bytes of three
        // characters each, 5 + 24. Sixteen bytes go to a row, so the fourth row is 830, where the
        // demo's last two bytes are followed by FF.
        EXPECT_EQ(rows[0].substr(0, 29), "800  A6 C0 B7 0D A6 0C B7 0F ");
        EXPECT_EQ(rows[3].substr(0, 17), "830  0A 00 FF FF ");
      } else {
        EXPECT_EQ(outcome, BurnOutcome::kComplete);
        EXPECT_EQ(rows[1], "0800 A6 C0 B7 0D A6 0C B7 0F - AE 00 D6 08 1E 27 08 0F");
        // The last two bytes of the file, at 1FFE, are the reset vector: they hold 0800, where the
        // demo begins.
        EXPECT_EQ(rows[8], "1FFE 08 00");
      }
    }
  }
}

// ESC gives up a wait on a chip at User, as any other.
TEST(BootResetWait, EscGivesUpTheWaitOnAChipAtUser) {
  board::Config cfg = TestMachine::defaultBoard();
  cfg.bootstrap = false;
  TestMachine m(cfg);
  // Only the memory is filled and no file is written, because this test runs the wait alone and
  // not a command.
  pokeS1(readText(EEPGM_SOURCE_DIR "/tests/fixtures/demo.s19"),
         [&](int a, int b) { m.board->poke(static_cast<uint16_t>(a), static_cast<uint8_t>(b)); });
  // The message has to be up before ESC is pressed, so that the key is met by a wait that already
  // knows of the switch and has gone on.
  m.script.when(16, "    The User/Bootstrap switch is at User");
  m.script.pause(1);
  m.script.key(key::plain(key::kEsc));
  bool answered = true;
  RunResult r = runWait(m, ResetVariant::kProgramRAM, answered);
  ASSERT_TRUE(r.ended) << r.why << m.screenDump();
  EXPECT_FALSE(answered);
  EXPECT_TRUE(m.state.gaveUp());
  EXPECT_FALSE(m.serial->isOpen());
  EXPECT_EQ(m.board->wireFromPc(), "");
}

}  // namespace
}  // namespace eepgm::test
