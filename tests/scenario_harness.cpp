// The scenario harness itself: a test whose scripted checks never ran must
// not pass.

#include <gtest/gtest.h>

#include "platform/console.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

TEST(ScenarioHarness, ACheckThatNeverRanFailsTheRun) {
  struct Case {
    const char* what;
    std::function<void(Script&)> script;
  };
  const Case cases[] = {
      {"behind a gate that never opens",
       [](Script& s) {
         // Row 0 stands for any row; since the text appears on none of them, the check queued
         // behind this gate is still pending when the run stops.
         s.when(0, "text that never shows");
         s.check([] {});
       }},
      {"after the routine has returned",
       [](Script& s) {
         // This key satisfies waitKey, so the routine returns with the check still queued.
         s.key("x");
         s.check([] {});
       }},
  };
  for (const Case& c : cases) {
    TestMachine m;
    c.script(m.script);
    EXPECT_THROW(runRoutine(m, [](Platform& pf, State&) { waitKey(consoleOf(pf)); }), ChecksNotRun)
        << c.what;
  }
}

TEST(ScenarioHarness, ChecksThatRanLeaveTheRunAlone) {
  TestMachine m;
  bool ran = false;
  // The check must be queued before the key: placed after it, the run would throw ChecksNotRun as
  // in the test above.
  m.script.check([&] { ran = true; });
  m.script.key("x");
  RunResult r = runRoutine(m, [](Platform& pf, State&) { waitKey(consoleOf(pf)); });
  EXPECT_TRUE(r.ended);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace eepgm::test
