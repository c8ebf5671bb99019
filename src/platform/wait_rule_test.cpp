#include "platform/wait_rule.h"

#include <gtest/gtest.h>

#include "support/scripted_line.h"

namespace eepgm {
namespace {

TEST(WaitRule, BytesEndTheWaitUnlessTheCallerLeftThemUnread) {
  struct Case {
    const char* what;
    PortLook look;
    PortWake expected;
  };
  const Case cases[] = {
      {"nothing waiting", {0, 5, 5, false}, PortWake::kWatch},
      {"nothing waiting after a read", {0, 6, 5, false}, PortWake::kWatch},
      {"the first wait after the open finds bytes", {2, 0, 0, true}, PortWake::kNow},
      // Two waits in a row each find one new byte: the count is the same,
      // but the caller took the first, so the second is new.
      {"one byte, read, then one more", {1, 6, 5, false}, PortWake::kNow},
      {"a read left some of the bytes", {3, 6, 5, false}, PortWake::kNow},
      {"no read since the last wait", {4, 5, 5, false}, PortWake::kLookLater},
  };
  for (const Case& c : cases) EXPECT_EQ(portWake(c.look), c.expected) << c.what;
}

TEST(WaitRule, AWatchRemembersWhatTheLastWaitSaw) {
  test::ScriptedLine line;
  PortWatch watch;
  EXPECT_EQ(watch.look(line), PortWake::kWatch) << "closed";
  line.open("COM1: 9600,N,8,1");
  line.arrive("a");
  EXPECT_EQ(watch.look(line), PortWake::kNow);
  // A prompt that waits for a key only does not read: the byte must not
  // end its waits again.
  EXPECT_EQ(watch.look(line), PortWake::kLookLater);
  line.arrive("b");
  EXPECT_EQ(watch.look(line), PortWake::kLookLater);
  // A reader takes one byte a wait, and one new byte comes each time.
  EXPECT_EQ(line.read(2), "ab");
  line.arrive("c");
  EXPECT_EQ(watch.look(line), PortWake::kNow);
  line.read(1);
  line.arrive("d");
  EXPECT_EQ(watch.look(line), PortWake::kNow);
  // A new open starts afresh.
  line.close();
  EXPECT_EQ(watch.look(line), PortWake::kWatch);
  line.open("COM1: 9600,N,8,1");
  EXPECT_EQ(watch.look(line), PortWake::kNow);
}

TEST(WaitRule, TheScreenIsPresentedOnceAFrameWhileThePortIsOpen) {
  struct Case {
    const char* what;
    bool changed;
    double now;
    bool blocks;
    bool port_open;
    bool answer_due;
    Present expected;
  };
  const double next_frame = 10.0;
  const Case cases[] = {
      {"nothing new", false, 11.0, true, true, false, Present::kNo},
      {"a frame is due", true, 10.0, false, true, false, Present::kNow},
      {"the caller is back before the frame", true, 9.99, false, true, false, Present::kNo},
      {"a wait on an open port: at the frame", true, 9.99, true, true, false, Present::kAtFrame},
      {"a wait for a key alone: at once", true, 9.99, true, false, false, Present::kNow},
      {"a wait for an echo: with the echo's wake", true, 9.99, true, true, true, Present::kLate},
      {"a frame due at an echo's wait: now", true, 10.0, true, true, true, Present::kNow},
      {"nothing new at an echo's wait", false, 11.0, true, true, true, Present::kNo},
  };
  for (const Case& c : cases)
    EXPECT_EQ(presentRule(c.changed, c.now, next_frame, c.blocks, c.port_open, c.answer_due),
              c.expected)
        << c.what;
}

}  // namespace
}  // namespace eepgm
