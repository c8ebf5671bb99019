#include "host/waiter_posix.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "host/keyboard_tty.h"
#include "host/signals_posix.h"
#include "platform/presenter.h"
#include "platform/wait_rule.h"

namespace eepgm {

namespace {

// A wait that ends this soon at its caller's deadline watches the port
// alone.
constexpr double kPortOnlySeconds = 0.25;

}  // namespace

timespec* pollTimeout(double until, double now, timespec& ts) {
  if (!std::isfinite(until)) return nullptr;
  const double left = std::max(0.0, until - now) + 1e-6;
  ts.tv_sec = static_cast<time_t>(left);
  ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
  if (ts.tv_nsec >= 1'000'000'000L) ts.tv_nsec = 999'999'999L;
  return &ts;
}

PosixWaiter::PosixWaiter(Presenter& presenter, TtyKeyboard& keyboard, Serial& serial, Clock& clock,
                         Signals& signals, double unread_look)
    : presenter_(presenter),
      keyboard_(keyboard),
      serial_(serial),
      clock_(clock),
      signals_(signals),
      unread_look_(unread_look) {}

void PosixWaiter::wait(double deadline) {
  signals_.check();

  const PortWake wake = port_.look(serial_);
  const double now = clock_.now();
  double until = now;
  if (wake != PortWake::kNow) {
    until = std::min({deadline, nextEventOf(controls_), keyboard_.readyAt()});
    if (wake == PortWake::kLookLater) until = std::min(until, now + unread_look_);
  }
  // A caller that waits for the port with a deadline of its own close by
  // (an echo due) is watched on the port alone: a key or a signal that
  // comes meanwhile is seen by the next wait, no later than that deadline.
  // A wait for keys too (the terminal's) watches everything.  The answer's
  // wake brings a frame that falls due meanwhile.
  const int serial_fd = serial_.isOpen() ? serial_.pollFd() : -1;
  const bool port_only = serial_fd >= 0 && wake == PortWake::kWatch && client_ == nullptr &&
                         deadline - now <= kPortOnlySeconds;
  until = presenter_.beforeWait(now, until, serial_.isOpen(), port_only);
  if (until <= now) {
    keyboard_.polled(true);
    return;
  }
  std::vector<pollfd>& fds = fds_;
  fds.clear();
  if (!port_only) {
    fds.push_back({keyboard_.fd(), POLLIN, 0});
    fds.push_back({signals_.wakeFd(), POLLIN, 0});
  }
  // Bytes left unread are not waited for, but a hang-up still ends the
  // wait (poll reports it whatever was asked).
  const std::size_t port_at = fds.size();
  if (serial_fd >= 0)
    fds.push_back({serial_fd, static_cast<short>(wake == PortWake::kWatch ? POLLIN : 0), 0});
  const std::size_t own = fds.size();
  if (client_ != nullptr) client_->addPollFds(fds);

  timespec ts{};
  timespec* timeout = pollTimeout(until, now, ts);
  // EINTR is a signal: the check below (or the caller's next poll) acts on it.
  ++blocks_;
  const int ready = ::ppoll(fds.data(), fds.size(), timeout, nullptr);
  // What the keyboard holds is read when the poll found input there (or
  // failed: a signal), not after a wait that ended for the port or the clock.
  if (!port_only) keyboard_.polled(ready < 0 || fds[0].revents != 0);
  if (ready > 0) {
    // A new size of the terminal is the display's to show (Display::stale).
    if (!port_only && fds[1].revents != 0) signals_.drain();
    if (serial_fd >= 0 && fds[port_at].revents != 0) {
      serial_.pollResult(fds[port_at].revents);
      // The bytes that ended the wait are taken into the port's buffer, so
      // that the next wait sees them there: a caller that does not read
      // them (a prompt waiting for a key) is not woken by them again.
      if ((fds[port_at].revents & POLLIN) && serial_.isOpen()) serial_.waiting();
    }
    if (client_ != nullptr && fds.size() > own) client_->service(fds);
  }
  signals_.check();
}

}  // namespace eepgm
