#include "host/serial_trace.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "chip/regular_file.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/host_text.h"

namespace eepgm {

namespace {

std::string hexBytes(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string formatSeconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g seconds", s);
  return text;
}

/// Writes all of `text` to `fd`: "" when it went, else why not.  A FIFO
/// whose reader has gone fails the write with EPIPE here rather than
/// raising SIGPIPE, which would end the program: the signal is held back
/// in this thread while it writes and the one the write raised taken away.
/// A FIFO's reader that takes nothing for `stall` seconds is given up.
std::string writeAll(int fd, std::string_view text, double stall) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  sigset_t pending;
  sigpending(&pending);
  // One raised elsewhere before is not this write's to take.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  std::string why;
  while (!text.empty()) {
    const ssize_t r = ::write(fd, text.data(), text.size());
    if (r > 0) {
      text.remove_prefix(static_cast<std::size_t>(r));
      continue;
    }
    const int err = r < 0 ? errno : 0;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      // A FIFO whose reader is behind: it gets a while to catch up.  A
      // reader that goes meanwhile wakes the poll, and the write fails.
      pollfd pfd{fd, POLLOUT, 0};
      const int pr = ::poll(&pfd, 1, static_cast<int>(stall * 1000) + 1);
      if (pr == 0) {
        why = "its reader took nothing for " + formatSeconds(stall);
        break;
      }
      if (pr < 0 && errno != EINTR) {
        why = std::strerror(errno);
        break;
      }
      continue;
    }
    why = err == EPIPE ? "its reader went away" : err == 0 ? "nothing written" : std::strerror(err);
    break;
  }
  if (!was_pending) {
    const timespec now{};
    while (sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return why;
}

}  // namespace

TracingSerial::TracingSerial(std::unique_ptr<Serial> inner, Clock& clock, const std::string& path,
                             double reader_stall)
    : inner_(std::move(inner)), clock_(clock), path_(path), reader_stall_(reader_stall) {
  // Opened without blocking, so that a FIFO with no reader is refused at
  // once rather than holding the program before its screen; a FIFO with a
  // reader takes the trace as a file does.  Not handed to the programs the
  // shell runs.
  chip::OpenFailure why;
  fd_ = chip::openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, why, 0666,
                              /*fifo_with_reader=*/true);
  if (fd_ < 0) {
    if (why.err != 0) throwErrno(why.err, "trace file " + path);
    // Most often a FIFO whose reader was to start first.
    const bool no_reader = why.reason.find("nobody reads") != std::string::npos;
    throw DosError(
        dos::kPathFileAccessError,
        "trace file " + path + ": " +
            (no_reader ? "a FIFO that nobody reads (start its reader first)" : why.reason));
  }
  report_ = [path](const std::string& reason) {
    std::fprintf(stderr, "COM1 trace %s closed: %s\n", path.c_str(), reason.c_str());
  };
  start_ = clock_.now();
  // Runs appended to one file are told apart by this heading.
  char when[64] = "";
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&t, &local) != nullptr)
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  append(std::string("# COM1 trace, ") + when + ", " + inner_->describe() + "\n");
}

TracingSerial::~TracingSerial() {
  if (inner_->isOpen()) close();
  if (fd_ >= 0) ::close(fd_);
}

void TracingSerial::reportOn(Screen& screen) {
  onClosed([&screen](const std::string& why) {
    const int row = screen.row();
    const int col = screen.col();
    // Short of the last column, so that the row never scrolls.
    std::string shown = ("Trace closed: " + dosFromHost(why)).substr(0, Screen::kCols - 1);
    shown.resize(Screen::kCols - 1, ' ');
    screen.locate(Screen::kRows, 1);
    screen.print(shown);
    screen.locate(row, col);
  });
}

void TracingSerial::append(const std::string& text) {
  if (fd_ < 0) return;
  // Written at once, so a trace is complete up to a crash or a hang.
  const std::string why = writeAll(fd_, text, reader_stall_);
  if (why.empty()) return;
  ::close(fd_);
  fd_ = -1;
  if (report_) report_(why);
}

void TracingSerial::line(const std::string& text) {
  if (fd_ < 0) return;
  char time[32];
  std::snprintf(time, sizeof time, "%11.6f ", clock_.now() - start_);
  append(time + text + "\n");
}

void TracingSerial::traceError(const char* call, const DosError& e) {
  line(std::string("! ") + call + ": " + e.what());
}

void TracingSerial::open(std::string_view spec) {
  if (!opened_) {
    opened_ = true;
    start_ = clock_.now();
  }
  const std::string what = "open \"" + std::string(spec) + "\"";
  try {
    inner_->open(spec);
  } catch (const DosError& e) {
    line(what + " failed: " + e.what());
    throw;
  }
  const chip::LineFormat p = parsePortSpec(spec);
  line(what + " " + describeParams(p) + (p.bin ? " BIN" : "") + " on " + inner_->describe());
}

void TracingSerial::close() {
  const bool was_open = inner_->isOpen();
  inner_->close();
  if (was_open) line("close");
}

std::size_t TracingSerial::waiting() {
  try {
    return inner_->waiting();
  } catch (const DosError& e) {
    traceError("waiting", e);
    throw;
  }
}

std::string TracingSerial::read(std::size_t n) {
  std::string got;
  try {
    got = inner_->read(n);
  } catch (const DosError& e) {
    traceError("read", e);
    throw;
  }
  if (!got.empty()) line("<" + hexBytes(got));
  return got;
}

void TracingSerial::write(std::string_view bytes) {
  // Traced before it goes out: a write that fails half way still shows what
  // was meant to be sent, then the failure.
  if (!bytes.empty()) line(">" + hexBytes(bytes));
  try {
    inner_->write(bytes);
  } catch (const DosError& e) {
    traceError("write", e);
    throw;
  }
}

}  // namespace eepgm
