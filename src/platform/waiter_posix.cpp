#include "platform/waiter_posix.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/keyboard_tty.h"
#include "platform/signals_posix.h"

namespace eepgm {

PosixWaiter::PosixWaiter(Screen& screen, Display& display, TtyKeyboard& keyboard, Serial& serial,
                         Clock& clock, Signals& signals)
    : screen_(screen),
      display_(display),
      keyboard_(keyboard),
      serial_(serial),
      clock_(clock),
      signals_(signals) {}

void PosixWaiter::wait(double deadline) {
  signals_.check();
  display_.present(screen_);

  const bool port_open = serial_.isOpen();
  // Bytes that came in since the last wait are the caller's to take;
  // blocking on them would be a lost wake-up.  Bytes the caller has left
  // unread (a prompt that waits for a key only) must not wake it again and
  // again: the port is then left out of the poll and only looked at now and
  // then for more.
  const std::size_t waiting = port_open ? serial_.waiting() : 0;
  const bool left_unread = waiting > 0 && waiting == left_unread_;
  left_unread_ = waiting;
  if (waiting > 0 && !left_unread) return;
  const double now = clock_.now();
  double until = std::min({deadline, serial_.nextEvent(), keyboard_.readyAt()});
  if (left_unread) until = std::min(until, now + kUnreadLookInterval);
  if (until <= now) return;

  pollfd fds[3];
  nfds_t n = 0;
  fds[n++] = {keyboard_.fd(), POLLIN, 0};
  fds[n++] = {signals_.wakeFd(), POLLIN, 0};
  const int serial_fd = port_open && !left_unread ? serial_.pollFd() : -1;
  if (serial_fd >= 0) fds[n++] = {serial_fd, POLLIN, 0};

  timespec ts{};
  timespec* timeout = nullptr;
  if (std::isfinite(until)) {
    // Rounded up, so that the wait never ends just before its deadline and
    // has the caller come back for a second, tiny one.
    const double left = until - now + 1e-6;
    ts.tv_sec = static_cast<time_t>(left);
    ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec >= 1'000'000'000L) ts.tv_nsec = 999'999'999L;
    timeout = &ts;
  }
  // EINTR is a signal: the check below (or the caller's next poll) acts on it.
  ::ppoll(fds, n, timeout, nullptr);
  signals_.drain();
  signals_.check();
}

}  // namespace eepgm
