/*
 * Joins a board's line to standard input and output in one loop, with a single ppoll watching
 * signals, port and input. Each turn first copies out what the port holds; only when nothing is
 * waiting there does it test for the end, sleep and read input. Once input has ended the loop runs
 * on until the line falls quiet. The terminal's settings come back in a destructor, so an
 * exception unwinding attach restores them too.
 */
#include "batch/attach.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "host/signals_posix.h"
#include "platform/errors.h"

namespace eepgm::batch {

namespace {

constexpr char kLeave = 0x1D;  // Ctrl-]

/// Standard input in raw mode while it lives, when it is a terminal.
class RawInput {
 public:
  RawInput() {
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old_) == 0) {
      // Raw mode also turns off the signal keys, so Ctrl-C reaches the board as byte 0x03.
      termios raw = old_;
      ::cfmakeraw(&raw);
      raw.c_oflag = old_.c_oflag;  // the screen's line ends as they were
      if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) active_ = true;
    }
  }
  ~RawInput() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &old_);
  }
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;
  bool terminal() const { return active_; }

 private:
  termios old_{};
  bool active_ = false;
};

void writeOut(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throwErrno(errno, "standard output");
    at += static_cast<std::size_t>(n);
  }
}

}  // namespace

void attach(BoardLine& board, const Signals& signals) {
  RawInput input;
  Serial& serial = board.serial();
  Clock& clock = board.clock();
  bool input_open = true;
  double quiet_until = INFINITY;  // after the end of input
  for (;;) {
    signals.check();
    if (std::size_t n = serial.waiting(); n > 0) {
      writeOut(serial.read(n));
      // Each burst after the end of input restarts the linger, so a long answer is not cut at half
      // a second.
      if (!input_open) quiet_until = clock.now() + kAttachLinger;
      continue;
    }
    const double now = clock.now();
    if (!input_open && now >= quiet_until) return;
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {signals.wakeFd(), POLLIN, 0};
    const int port_fd = serial.pollFd();
    const nfds_t port_at = count;
    if (port_fd >= 0) fds[count++] = {port_fd, POLLIN, 0};
    // The input's index depends on the port: 2 when the port has a descriptor, 1 when it has none.
    const nfds_t input_at = count;
    if (input_open) fds[count++] = {STDIN_FILENO, POLLIN, 0};
    const double until = std::min(quiet_until, nextEventOf(board.controls()));
    timespec ts{};
    const int r = ::ppoll(fds, count, pollTimeout(until, now, ts), nullptr);
    if (r < 0 && errno != EINTR) throwErrno(errno, "poll");
    if (r <= 0) continue;
    // A signal that does not end the run (a new size of the terminal)
    // leaves its wake-up in the pipe, which would end every wait after it.
    if (fds[0].revents != 0) signals.drain();
    if (port_fd >= 0) serial.pollResult(fds[port_at].revents);
    if (input_open && (fds[input_at].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buf[256];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::string bytes = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
      if (input.terminal()) {
        if (std::size_t at = bytes.find(kLeave); at != std::string::npos) {
          // Bytes typed before Ctrl-] still go out and those behind it are dropped: "ab", Ctrl-],
          // "cd" sends "ab".
          serial.write(bytes.substr(0, at));
          return;
        }
      }
      if (n <= 0) {
        // A read error counts as the end too. The descriptor leaves the poll set, since at its end
        // it would be ready on every turn.
        input_open = false;
        quiet_until = clock.now() + kAttachLinger;
      } else {
        serial.write(bytes);
      }
    }
  }
}

}  // namespace eepgm::batch
