#include "host/keyboard_tty.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/signals_posix.h"
#include "platform/presenter.h"

namespace eepgm {

TtyKeyboard::TtyKeyboard(int fd, Clock& clock, Presenter& presenter, const Display& display,
                         Signals& signals)
    : fd_(fd), clock_(clock), presenter_(presenter), display_(display), signals_(signals) {}

void TtyKeyboard::readAvailable(double now) {
  // The descriptor stays blocking (it shares its open file with standard
  // output, which must block); a read only follows a poll that found
  // input, so it never waits.
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    char buf[512];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // End of input or a failed read: the terminal has gone.
      signals_.hangUp();
      signals_.check();
      return;
    }
    decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), now);
    if (static_cast<std::size_t>(n) < sizeof buf) return;
  }
}

std::string TtyKeyboard::poll() {
  signals_.check();
  const double now = clock_.now();
  // What the user saw while typing: the notice of a terminal too small, up
  // to the moment a new size is taken.
  const bool hidden = display_.obscured();
  if (look_) readAvailable(now);
  look_ = true;
  presenter_.poll();
  // Keys pressed behind the notice would act on a screen the user never
  // saw: every key read so far is dropped.
  if (hidden || display_.obscured()) {
    while (!decoder_.next(now).empty()) {
    }
    return "";
  }
  return decoder_.next(now);
}

}  // namespace eepgm
