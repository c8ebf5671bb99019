#include "link/bootstrap.h"

#include <gtest/gtest.h>

#include "support/scenario.h"

namespace eepgm::bootstrap {
namespace {

// The wait for the chip's first byte with no watcher, as a program with no
// screen and no keyboard runs it.
TEST(LinkFirstByte, ArrivesAfterTheResetOrTheLimitPasses) {
  for (bool silent : {false, true}) {
    board::Config cfg = test::TestMachine::defaultBoard();
    cfg.faults.silent = silent;
    test::TestMachine m(cfg);
    Line line{*m.serial, *m.waiter, m.clock};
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

}  // namespace
}  // namespace eepgm::bootstrap
