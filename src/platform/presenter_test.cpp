#include "platform/presenter.h"

#include <gtest/gtest.h>

#include "platform/wait_rule.h"

namespace eepgm {
namespace {

class CountingDisplay : public Display {
 public:
  void present(const Screen&) override {
    ++presents;
    // As the real display takes a new size when it draws.
    resized = false;
  }
  void bell() override { ++bells; }
  bool stale() const override { return resized; }
  void suspend() override {}
  void resume(const Screen&) override {}
  int presents = 0;
  int bells = 0;
  bool resized = false;
};

class SetClock : public Clock {
 public:
  double now() override { return t; }
  WallTime wallNow() override { return wallTimeAt(t, 0); }
  double t = 100;
};

class PresenterTest : public ::testing::Test {
 protected:
  PresenterTest() {
    // The first frame, of the empty screen.
    presenter_.poll();
  }
  /// Moves the clock on past the next frame.
  void nextFrame() { clock_.t = presenter_.nextFrame(); }

  Screen screen_;
  CountingDisplay display_;
  SetClock clock_;
  Presenter presenter_{screen_, display_, clock_};
};

// The keyboard of a program that polls presents a frame; the wait that
// follows has nothing new to show and must not end for the screen.
TEST_F(PresenterTest, AWaitAfterTheKeyboardsFrameHasNothingToShow) {
  ASSERT_EQ(display_.presents, 1);
  nextFrame();
  screen_.print("Press any key to continue");
  presenter_.poll();
  EXPECT_EQ(display_.presents, 2);
  clock_.t += 0.001;
  EXPECT_FALSE(presenter_.pending());
  EXPECT_EQ(presenter_.beforeWait(clock_.t, kNever, true), kNever);
  EXPECT_EQ(presenter_.beforeWait(clock_.t, clock_.t + 5, true), clock_.t + 5);
  presenter_.poll();
  EXPECT_EQ(display_.presents, 2);
}

TEST_F(PresenterTest, AChangeGoesOutAtTheNextFrame) {
  const double frame = presenter_.nextFrame();
  clock_.t += 0.01;
  screen_.print("1");
  // The wait on an open port ends at the frame, which presents the change.
  EXPECT_EQ(presenter_.beforeWait(clock_.t, kNever, true), frame);
  EXPECT_EQ(display_.presents, 1);
  clock_.t = frame;
  EXPECT_EQ(presenter_.beforeWait(clock_.t, kNever, true), kNever);
  EXPECT_EQ(display_.presents, 2);
  // A wait for a key alone has nothing to end it at the frame: at once.
  clock_.t += 0.01;
  screen_.print("2");
  EXPECT_EQ(presenter_.beforeWait(clock_.t, kNever, false), kNever);
  EXPECT_EQ(display_.presents, 3);
  // A caller that is back before the frame (a wait that does not block)
  // leaves the change to a later frame.
  clock_.t += 0.01;
  screen_.print("3");
  EXPECT_EQ(presenter_.beforeWait(clock_.t, clock_.t, true), clock_.t);
  EXPECT_EQ(display_.presents, 3);
  EXPECT_TRUE(presenter_.pending());
}

// A burn changes the screen at every byte, and both the keyboard and the
// waiter ask at every pass: one frame in each 1/30 s all the same.
TEST_F(PresenterTest, FramesGoOutAtMostOnceAFrameHoweverOftenAsked) {
  const double start = clock_.t;
  for (int i = 1; i <= 1000; ++i) {
    clock_.t = start + i * 0.001;
    screen_.print("x");
    presenter_.poll();
    presenter_.beforeWait(clock_.t, clock_.t, true);
  }
  const int frames = display_.presents - 1;
  EXPECT_LE(frames, 30);
  EXPECT_GE(frames, 28);
}

// A burn waits for each echo on the port alone: the frame that falls due
// meanwhile costs no wake of its own but goes out with the wait that
// follows the echo; should no echo come, a frame later.
TEST_F(PresenterTest, AFrameDueWhileAnEchoIsAwaitedGoesOutAfterTheEcho) {
  const double frame = presenter_.nextFrame();
  clock_.t = frame - 0.002;
  screen_.print("Programming $0800");
  const double echo_deadline = clock_.t + 0.1;
  EXPECT_EQ(presenter_.beforeWait(clock_.t, echo_deadline, true, true), frame + kFrameSeconds);
  EXPECT_EQ(display_.presents, 1);
  // The echo comes a byte's time after the frame was due; the next
  // request's wait presents.
  clock_.t = frame + 0.001;
  EXPECT_EQ(presenter_.beforeWait(clock_.t, clock_.t + 0.1, true, true), clock_.t + 0.1);
  EXPECT_EQ(display_.presents, 2);
  // An echo wait that ends sooner than the late frame ends at its own time.
  clock_.t += 0.001;
  screen_.print("x");
  EXPECT_EQ(presenter_.beforeWait(clock_.t, clock_.t + 0.004, true, true), clock_.t + 0.004);
  EXPECT_EQ(display_.presents, 2);
}

TEST_F(PresenterTest, TheBellsOfAFrameRingOnceAndRedrawNothing) {
  nextFrame();
  screen_.beep();
  screen_.beep();
  screen_.beep();
  EXPECT_TRUE(presenter_.pending());
  presenter_.poll();
  EXPECT_EQ(display_.bells, 1);
  EXPECT_EQ(display_.presents, 1);
  nextFrame();
  presenter_.poll();
  EXPECT_EQ(display_.bells, 1);
}

TEST_F(PresenterTest, ADisplayThatIsStaleGetsAFrameOfItsOwn) {
  display_.resized = true;
  EXPECT_TRUE(presenter_.pending());
  clock_.t += 0.01;
  EXPECT_EQ(presenter_.beforeWait(clock_.t, kNever, true), presenter_.nextFrame());
  nextFrame();
  presenter_.poll();
  EXPECT_EQ(display_.presents, 2);
  EXPECT_FALSE(presenter_.pending());
}

}  // namespace
}  // namespace eepgm
