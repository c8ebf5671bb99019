#pragma once
// The presenter: the one object that decides when the screen model goes out
// to the terminal.  It owns the frame clock and the record of the frame
// presented last, and the waiter and the keyboard ask it: the keyboard when
// the program polls without waiting, the waiter before it blocks.  So the
// screen goes out at most once a frame however often both ask, and a wait
// with nothing new to show does not wake for the screen at all.

#include <cstdint>

#include "platform/platform.h"

namespace eepgm {

class Presenter {
 public:
  /// Presents `screen` through `display` on `clock`'s time; all three
  /// outlive it.
  Presenter(const Screen& screen, Display& display, Clock& clock);
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  /// There is something to show: the model (its cells, the cursor, a bell)
  /// is not what was presented last, or the display wants a frame of its
  /// own (Display::stale).
  bool pending() const;
  /// When the next frame may go out.
  double nextFrame() const { return next_frame_; }

  /// For a program that polls the keyboard without waiting: presents what
  /// is pending once the frame's time has come.
  void poll();
  /// For a wait that starts at `now` and would end at `until` (`now` or
  /// earlier: it does not block): presents by presentRule and returns when
  /// the wait must end, which is `until` or, when the frame presents what
  /// is pending, the frame's time (a frame later when `answer_due`: the
  /// wait is for the port's answer, due soon, whose wake brings the frame).
  /// `port_open`: bytes may come to end it.
  double beforeWait(double now, double until, bool port_open, bool answer_due = false);

 private:
  /// The terminal's cells or cursor are to be drawn (pending() but for the
  /// bell).
  bool drawPending() const;
  void present(double now);

  const Screen& screen_;
  Display& display_;
  Clock& clock_;
  // What the last frame showed.
  bool first_ = true;
  std::uint64_t generation_ = 0;
  int row_ = 0;
  int col_ = 0;
  bool cursor_visible_ = false;
  unsigned beeps_ = 0;
  double next_frame_ = 0;
};

}  // namespace eepgm
