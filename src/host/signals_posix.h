#pragma once
// The signals that end the program or change its terminal.
//
// SIGINT, SIGTERM and SIGHUP must not kill the program where it stands: the
// serial port would keep the settings the program gave it, the board's
// EEPROM would not be saved and the terminal would stay raw.  So a handler
// only notes the signal and wakes the waiter through a self-pipe; the next
// wait or key poll throws Interrupted, which unwinds the program through
// its destructors to main().  SIGWINCH is noted for the display.
//
// SIGTSTP is ignored: the terminal is raw, so Ctrl-Z is a byte for the chip
// and only another process can send it.

#include <csignal>

namespace eepgm {

/// Thrown through the program when a signal asks it to end.  It is no
/// std::exception, so that no handler of the program's own can take it.
struct Interrupted {
  int signal;
};

class Signals {
 public:
  /// Installs the handlers.
  /// Only one may exist at a time.  Throws std::system_error when the pipe
  /// cannot be made.
  Signals();
  /// Puts the dispositions back as they were.
  ~Signals();
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;

  /// A descriptor that polls readable once a signal has come.
  int wakeFd() const { return wake_read_; }
  /// Empties the self-pipe after a wake-up.
  void drain() const;
  /// Throws Interrupted once SIGINT, SIGTERM or SIGHUP has come.
  void check() const;
  /// Notes that the terminal has gone (its input ended), as SIGHUP does.
  void hangUp();
  /// True once for every change of the terminal's size.
  bool takeResize();
  /// True when the terminal's size has changed since the last takeResize().
  bool resizePending() const;

  /// While one lives, SIGINT and SIGQUIT are ignored, as system() ignores
  /// them while its child runs: a Ctrl-C typed at an external program is
  /// that program's.
  class IgnoreInterrupts {
   public:
    IgnoreInterrupts();
    ~IgnoreInterrupts();
    IgnoreInterrupts(const IgnoreInterrupts&) = delete;
    IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

   private:
    struct sigaction old_int_ {};
    struct sigaction old_quit_ {};
  };

  /// For a child process between fork and exec: every signal the program
  /// handles or ignores back to its default, and none blocked.
  static void resetForChild();

 private:
  int wake_read_ = -1;
  int wake_write_ = -1;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  struct sigaction old_hup_ {};
  struct sigaction old_winch_ {};
  struct sigaction old_tstp_ {};
};

}  // namespace eepgm
