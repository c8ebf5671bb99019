#include "wiring/modem_line_reset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/bootstrap.h"
#include "support/scripted_line.h"
#include "support/test_platform.h"

namespace eepgm {
namespace {

using Result = ModemLines::Result;

// The adapter's lines as a record of every change and its time.
class RecordedLines : public ModemLines {
 public:
  explicit RecordedLines(Clock& clock) : clock_(clock) {}
  struct Change {
    double at;
    unsigned lines;
    bool asserted;
    bool operator==(const Change&) const = default;
  };
  Result setLines(unsigned lines, bool asserted, std::string& why) override {
    ++calls;
    if (refuse != Result::kDone) {
      why = "Inappropriate ioctl for device";
      return refuse;
    }
    changes.push_back({clock_.now(), lines, asserted});
    if (on_change) on_change();
    return Result::kDone;
  }
  std::vector<Change> changes;
  Result refuse = Result::kDone;
  int calls = 0;
  std::function<void()> on_change;

 private:
  Clock& clock_;
};

// Moves the virtual clock on to each deadline.
class JumpingWaiter : public Waiter {
 public:
  explicit JumpingWaiter(test::VirtualClock& clock) : clock_(clock) {}
  void wait(double deadline) override {
    if (deadline != kNever && deadline > clock_.now()) clock_.set(deadline);
  }

 private:
  test::VirtualClock& clock_;
};

class ModemLineResetTest : public ::testing::Test {
 protected:
  ModemLineReset controls(ResetMethod method) {
    return ModemLineReset(
        port_, lines_, clock_,
        [this](double until) {
          if (during_pulse_) during_pulse_();
          clock_.set(until);
        },
        method);
  }
  test::VirtualClock clock_;
  test::ScriptedLine port_;
  RecordedLines lines_{clock_};
  std::function<void()> during_pulse_;
};

TEST_F(ModemLineResetTest, EachMethodRestsItsLineAtOpenAndPulsesItForItsLength) {
  constexpr unsigned kDtr = ModemLines::kDtr, kRts = ModemLines::kRts;
  struct Case {
    ResetMethod method;
    unsigned line, other;
    bool holds;  // the level that holds Reset
    double pulse;
  } cases[] = {
      {{ResetMethod::Line::kDtr, false, 100}, kDtr, kRts, true, 0.100},
      {{ResetMethod::Line::kRts, false, 100}, kRts, kDtr, true, 0.100},
      {{ResetMethod::Line::kDtr, true, 100}, kDtr, kRts, false, 0.100},
      {{ResetMethod::Line::kRts, true, 250}, kRts, kDtr, false, 0.250},
      {{ResetMethod::Line::kDtr, false, 50}, kDtr, kRts, true, 0.050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " low_holds " << c.method.low_holds
                                    << " pulse " << c.method.pulse_ms);
    lines_.changes.clear();
    std::string why;
    // The open: the reset line at rest before anything else, the other up.
    ASSERT_EQ(restLines(lines_, c.method, why), Result::kDone);
    const double t0 = clock_.now();
    EXPECT_EQ(lines_.changes,
              (std::vector<RecordedLines::Change>{{t0, c.line, !c.holds}, {t0, c.other, true}}));
    lines_.changes.clear();
    ModemLineReset reset = controls(c.method);
    EXPECT_TRUE(reset.pressReset());
    EXPECT_EQ(lines_.changes, (std::vector<RecordedLines::Change>{
                                  {t0, c.line, c.holds}, {t0 + c.pulse, c.line, !c.holds}}));
    EXPECT_EQ(reset.bootstrapSwitch(), BoardControls::Switch::kUnknown);
    EXPECT_FALSE(reset.movesSwitch());
    EXPECT_EQ(reset.notice(), "");
  }
  // Without a method the open raises both, as it always did.
  lines_.changes.clear();
  std::string why;
  restLines(lines_, ResetMethod{}, why);
  EXPECT_EQ(lines_.changes,
            (std::vector<RecordedLines::Change>{{clock_.now(), kDtr | kRts, true}}));
}

TEST_F(ModemLineResetTest, APortWithoutModemLinesSaysSoOnceAndIsNotAskedAgain) {
  lines_.refuse = Result::kNoLines;
  ModemLineReset reset = controls({ResetMethod::Line::kDtr, false, 100});
  EXPECT_FALSE(reset.pressReset());
  EXPECT_EQ(reset.notice(), "the port has no modem lines: press the board's Reset by hand");
  EXPECT_FALSE(reset.pressReset());
  EXPECT_EQ(lines_.calls, 1) << "a pty is asked once";
  EXPECT_EQ(reset.notice(), "") << "told once";

  // A line that fails for another reason is tried at each press, told once.
  lines_.refuse = Result::kFailed;
  lines_.calls = 0;
  ModemLineReset failing = controls({ResetMethod::Line::kRts, true, 100});
  EXPECT_FALSE(failing.pressReset());
  EXPECT_FALSE(failing.pressReset());
  EXPECT_EQ(lines_.calls, 2);
  EXPECT_EQ(failing.notice(),
            "RTS could not be set (Inappropriate ioctl for device): press the board's Reset by "
            "hand");
  EXPECT_EQ(failing.notice(), "");
}

// The reset wait presses Reset from the line: what came while the chip was
// held (a program's text cut off by the reset) is no answer; the byte the
// bootstrap ROM sends after the release is.
TEST_F(ModemLineResetTest, TheResetWaitPressesItAndTakesOnlyTheByteAfterTheRelease) {
  port_.open(bootstrap::kPortSpec);
  port_.arrive("old");
  during_pulse_ = [this] { port_.arrive("\xC3"); };
  lines_.on_change = [this] {
    if (lines_.changes.size() == 2) port_.arrive(std::string(1, '\0'));
  };
  ModemLineReset reset = controls({ResetMethod::Line::kDtr, false, 100});
  JumpingWaiter waiter(clock_);
  bootstrap::Line line{port_, waiter, clock_, &reset};
  EXPECT_EQ(bootstrap::awaitFirstByte(line, 1.0), bootstrap::FirstByte::kArrived);
  EXPECT_EQ(port_.waiting(), 0u) << "the bootstrap's byte read, nothing else left";
  ASSERT_EQ(lines_.changes.size(), 2u);
}

}  // namespace
}  // namespace eepgm
