/*
 * Signal handlers here only set static atomics and put a byte in a pipe; ordinary code reads the
 * flags later through check() and takeResize(). The constructor readies the pipe and the flags
 * before it installs a handler, and the destructor restores the old dispositions before it closes
 * the pipe. A noted stop signal stays until another Signals object is made, so check() throws on
 * each call from then on.
 */
#include "host/signals_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace eepgm {
namespace {

// A signal handler can reach only what is static; these are the one
// Signals object's.  Atomics, since threads read what the handler writes
// (lock-free ones are as safe in a handler as a sig_atomic_t).
std::atomic<int> g_stop_signal{0};
std::atomic<int> g_resized{0};
std::atomic<int> g_wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// Not touched by the handlers, so it need not be atomic.
bool g_installed = false;

void wake() {
  const int fd = g_wake_fd;
  if (fd < 0) return;
  // The handler may run between a failed call and the code that reads its errno, so the write must
  // not change it.
  const int saved = errno;
  const char byte = 0;
  // A full pipe has a wake-up in it already.
  [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  errno = saved;
}

void onStop(int sig) {
  int none = 0;
  // Only the first stop signal is kept: SIGINT followed by SIGTERM still reports SIGINT.
  g_stop_signal.compare_exchange_strong(none, sig);
  wake();
}

void onResize(int) {
  g_resized = 1;
  wake();
}

void install(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // A blocking read or write that a signal interrupts is resumed instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, old);
}

}  // namespace

Signals::Signals() {
  if (g_installed) throw std::logic_error("signal handlers installed twice");
  int fds[2];
  // Non-blocking at both ends: a handler never hangs on a full pipe, and drain() stops at an empty
  // one. Close-on-exec keeps the pipe out of programs that are started.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "signal pipe");
  wake_read_ = fds[0];
  wake_write_ = fds[1];
  g_stop_signal = 0;
  g_resized = 0;
  // Set before the handlers go in, so the first signal already finds the pipe.
  g_wake_fd = wake_write_;
  g_installed = true;
  install(SIGINT, onStop, &old_int_);
  install(SIGTERM, onStop, &old_term_);
  install(SIGHUP, onStop, &old_hup_);
  install(SIGWINCH, onResize, &old_winch_);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGTSTP, &ign, &old_tstp_);
}

Signals::~Signals() {
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
  ::sigaction(SIGHUP, &old_hup_, nullptr);
  ::sigaction(SIGWINCH, &old_winch_, nullptr);
  ::sigaction(SIGTSTP, &old_tstp_, nullptr);
  g_wake_fd = -1;
  g_installed = false;
  ::close(wake_read_);
  ::close(wake_write_);
}

// Takes only the bytes; the flags stay set for check() and takeResize().
void Signals::drain() const {
  char buf[64];
  while (::read(wake_read_, buf, sizeof buf) > 0) {
  }
}

void Signals::check() const {
  if (const int sig = g_stop_signal; sig != 0) throw Interrupted{sig};
}

void Signals::hangUp() {
  int none = 0;
  // Writes nothing to the pipe, so the stop shows at the next check(). An earlier signal is kept.
  g_stop_signal.compare_exchange_strong(none, SIGHUP);
}

bool Signals::takeResize() {
  if (g_resized == 0) return false;
  // Several resizes before a call give a single true; one that comes after this sets the flag
  // again.
  g_resized = 0;
  return true;
}

bool Signals::resizePending() const { return g_resized != 0; }

Signals::IgnoreInterrupts::IgnoreInterrupts() {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGINT, &ign, &old_int_);
  ::sigaction(SIGQUIT, &ign, &old_quit_);
}

Signals::IgnoreInterrupts::~IgnoreInterrupts() {
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGQUIT, &old_quit_, nullptr);
}

// exec resets caught signals by itself, but ignored ones and the blocked mask pass to the new
// program, so both are cleared here.
void Signals::resetForChild() {
  for (int sig :
       {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace eepgm
