/*
 * Runs one debugging session as a single-threaded loop. Each pass lets the session deliver what
 * its board has done, then sleeps in ppoll until there is input, a signal, activity on a
 * descriptor the session added, or the session's next timed event. Bytes read are cut into frames
 * and handed to the session, which answers through the callback given to it. A failed write is
 * noted in that callback and ends the loop on its next pass.
 */
#include "dap/server.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "dap/message_reader.h"
#include "dap/session.h"
#include "host/waiter_posix.h"

namespace eepgm::dap {

namespace {

/// Writes all of `text`; false when the descriptor fails.
bool writeAll(int fd, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t w = ::write(fd, text.data() + at, text.size() - at);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (w <= 0) return false;
    at += static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

int serveDebugAdapter(int in, int out) {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  // Blocked before the descriptor is made, so that these signals are read from it in the loop and
  // do not kill the process before the session has ended.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);

  bool out_failed = false;
  Session session([&](const Json& message) {
    const std::string body = message.dump();
    const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (!out_failed && !writeAll(out, frame)) out_failed = true;
  });
  MessageReader reader;
  char buf[4096];
  for (;;) {
    session.poll();
    if (session.ended() || out_failed) break;
    const double now = session.now();
    const double next = session.nextEvent();
    std::vector<pollfd> fds = {{in, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    session.addPollFds(fds);
    timespec ts;
    const int r = ::ppoll(fds.data(), fds.size(), pollTimeout(next, now, ts), nullptr);
    if (r < 0 && errno != EINTR) {
      std::perror("eepgm-board: poll");
      session.end();
      return 1;
    }
    // A timeout or an interrupted wait leaves nothing to read: the next pass lets the session do
    // what has come due.
    if (r <= 0) continue;
    if (fds[1].revents & POLLIN) {
      std::fputs("eepgm-board: ended by a signal\n", stderr);
      break;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;  // the editor has gone
      reader.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      // One read may bring several frames, so they are taken until none is left.
      while (auto frame = reader.next()) {
        if (frame->error.empty())
          session.handle(frame->body);
        else
          session.badFrame("a broken message: " + frame->error);
        if (session.ended()) break;
      }
    }
  }
  session.end();
  if (signal_fd >= 0) ::close(signal_fd);
  return out_failed ? 1 : 0;
}

}  // namespace eepgm::dap
