// The terminal under a flood: keys are read while the line is drained, so
// each goes to the chip (F10 leaves) before the flood is over.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/terminal.h"
#include "platform/keys.h"
#include "support/scenario.h"
#include "support/scripted_line.h"

namespace eepgm::test {
namespace {

TEST(TerminalFlood, KeysGoToTheChipAndF10LeavesWhileTheFloodGoesOn) {
  TestMachine m;
  // A chip that sends without a pause: 256 bytes wait at every look (more
  // than the terminal lets wait before it sends XOFF), for a million reads.
  ScriptedLine line;
  line.flood('A', 256, 1'000'000);
  TestWaiter waiter{m.script, m.clock, line};
  Platform pf{m.screen, m.display, m.keyboard, m.clock, waiter, *m.files, *m.commands, line};
  m.script.when(9, "Enter new parameters, <Return> for no change, or Q to quit: ");
  m.script.key("\r");
  m.script.when(25, "F10 = exit");
  m.script.key("x");
  m.script.key(std::string(1, key::kEsc));
  m.script.key(key::extended(key::kF10));
  RunResult r = runRoutine(m, pf, [](Platform& p, State& st) {
    terminal(consoleOf(p), p.serial, p.controls, p.clock, p.appends, p.files, st);
  });
  ASSERT_TRUE(r.ended) << r.why;
  std::vector<ScriptedLine::Written> keys;
  for (const ScriptedLine::Written& w : line.written)
    if (w.byte != '\x11' && w.byte != '\x13') keys.push_back(w);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].byte, 'x');
  EXPECT_EQ(keys[1].byte, '\x1b');
  // Each went while the flood was on: its block was waiting.
  for (const ScriptedLine::Written& k : keys) EXPECT_GT(k.waiting, 0u) << k.byte;
  EXPECT_GT(line.floodLeft(), 0) << "F10 waited for the end of the flood";
  const std::vector<ScriptedLine::Written> flow = line.flowControl();
  ASSERT_FALSE(flow.empty()) << "the flood was never held back";
  EXPECT_EQ(flow.back().byte, '\x11') << "F10 left the chip held back by XOFF";
}

}  // namespace
}  // namespace eepgm::test
