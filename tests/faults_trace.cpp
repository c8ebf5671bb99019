// The wire trace ($EEPGM_TRACE) a FIFO whose reader goes away in the middle
// of a burn, on the test machine, COM1 traced as the menu program wires it:
// the trace is closed with one line on row 25, the burn goes on to its end,
// and the menu after it saves the run's settings at F10.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "host/serial_trace.h"
#include "support/scenario.h"
#include "support/scripted_line.h"

namespace eepgm::test {
namespace {

TEST(FaultsTrace, AFifoWhoseReaderGoesIsClosedOnRow25AndTheBurnGoesOn) {
  const std::string fifo = testing::TempDir() + "/faults-trace-" + std::to_string(::getpid());
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  // Bytes take their time on the line, so that the burn waits for each
  // echo and the reader can go in the middle.
  board::Config timed = TestMachine::defaultBoard();
  timed.line_timing = true;
  TestMachine m(timed);
  m.writeFile("config.KX", "wp=edit\r\n");
  m.writeFile("prog.s19", makeS19(0x0800, 64));
  TracingSerial trace(std::make_unique<ScriptedLine>(*m.serial), m.clock, fifo);
  trace.reportOn(m.screen);
  TestWaiter waiter(m.script, m.clock, trace, m.controls.get());
  Platform pf{m.screen, m.display,   m.keyboard, m.clock,         waiter,
              *m.files, *m.commands, trace,      m.controls.get()};

  m.script.when(25, "Press any key to continue");
  m.script.key(" ");
  m.script.when(20, kMainMenuPrompt);
  m.script.key("4");
  m.script.when(0, "Enter new file name");
  typeLine(m.script, "prog.s19");
  m.script.when(0, "0810 10 11");
  m.script.check([&] {
    ::close(reader);
    reader = -1;
  });
  // Said on row 25 while the burn goes on below, the cursor where the
  // burn's display goes on.
  m.script.when(25, "Trace closed: its reader went away");
  bool said = false;
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(25), "Trace closed: its reader went away");
    EXPECT_LT(m.screen.row(), 25);
    said = true;
  });
  m.script.when(0, "Programming complete");
  m.script.when(25, "Press any key to continue");
  bool completed = false;
  m.script.check([&] {
    EXPECT_EQ(m.screen.rowTrimmed(2), "0800 00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F");
    EXPECT_EQ(m.screen.rowTrimmed(8), "0830 30 31 32 33 34 35 36 37 - 38 39 3A 3B 3C 3D 3E 3F");
    EXPECT_EQ(m.screen.rowTrimmed(10), "          Programming complete");
    // The prompt covers the line.
    EXPECT_EQ(m.screen.rowTrimmed(25), "Press any key to continue");
    completed = true;
  });
  m.script.key(" ");
  m.script.when(20, kMainMenuPrompt);
  quit(m.script);

  RunResult r = runProgram(m, pf);

  if (reader >= 0) ::close(reader);
  ::unlink(fifo.c_str());
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(said);
  EXPECT_TRUE(completed);
  EXPECT_FALSE(trace.tracing());
  for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(m.board->peek(0x0800 + i), i) << i;
  EXPECT_NE(m.readFile("config.KX").find("lastused=prog.s19\r\n"), std::string::npos)
      << m.readFile("config.KX");
}

}  // namespace
}  // namespace eepgm::test
