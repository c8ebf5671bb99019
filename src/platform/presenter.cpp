#include "platform/presenter.h"

#include <algorithm>

#include "platform/wait_rule.h"

namespace eepgm {

Presenter::Presenter(const Screen& screen, Display& display, Clock& clock)
    : screen_(screen), display_(display), clock_(clock) {}

bool Presenter::drawPending() const {
  return first_ || screen_.generation() != generation_ || screen_.row() != row_ ||
         screen_.col() != col_ || screen_.cursorVisible() != cursor_visible_ || display_.stale();
}

bool Presenter::pending() const { return drawPending() || screen_.beeps() != beeps_; }

void Presenter::present(double now) {
  // A frame that only rings leaves the terminal's cells alone.
  if (drawPending()) display_.present(screen_);
  // The bells of a frame ring once: a chip that sends BEL bytes by the
  // thousand would otherwise cost a write to the terminal each.
  if (screen_.beeps() > beeps_) display_.bell();
  first_ = false;
  generation_ = screen_.generation();
  row_ = screen_.row();
  col_ = screen_.col();
  cursor_visible_ = screen_.cursorVisible();
  beeps_ = screen_.beeps();
  next_frame_ = now + kFrameSeconds;
}

void Presenter::poll() {
  const double now = clock_.now();
  if (now >= next_frame_ && pending()) present(now);
}

double Presenter::beforeWait(double now, double until, bool port_open, bool answer_due) {
  switch (presentRule(pending(), now, next_frame_, until > now, port_open, answer_due)) {
    case Present::kNow:
      present(now);
      return until;
    case Present::kAtFrame:
      return std::min(until, next_frame_);
    case Present::kLate:
      return std::min(until, next_frame_ + kFrameSeconds);
    case Present::kNo:
      break;
  }
  return until;
}

}  // namespace eepgm
