#pragma once
// The real waiter: blocks in ppoll() on the keyboard, the serial port and
// the signal pipe until the earliest moment anything can happen.

#include "platform/platform.h"

namespace eepgm {

class Signals;
class TtyKeyboard;

class PosixWaiter : public Waiter {
 public:
  PosixWaiter(Screen& screen, Display& display, TtyKeyboard& keyboard, Serial& serial, Clock& clock,
              Signals& signals);

  /// Presents the screen, then blocks until a key may be ready, the serial
  /// port has bytes, a signal came, or the earliest of `deadline`, the
  /// simulated line's next byte and the end of a lone ESC's time-out.
  /// Returns at once when a key or serial bytes are waiting already.
  /// Throws Interrupted once a signal asked the program to end.
  void wait(double deadline) override;

 private:
  Screen& screen_;
  Display& display_;
  TtyKeyboard& keyboard_;
  Serial& serial_;
  Clock& clock_;
  Signals& signals_;
  // How often bytes left unread are looked at for more.
  static constexpr double kUnreadLookInterval = 0.05;
  // The bytes that were waiting at the last wait.
  std::size_t left_unread_ = 0;
};

}  // namespace eepgm
