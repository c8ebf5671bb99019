#pragma once
// The seams between the program and the machine it runs on.  The program
// sees only these interfaces, held in one Platform that start-up builds: the
// real set (src/host: terminfo, POSIX, termios, /bin/sh) or the test set
// (scripted keys, a virtual clock, recorded commands, the simulated board and
// its controls).

#include <limits>
#include <string>
#include <string_view>

#include "platform/append_file.h"
#include "platform/board_controls.h"
#include "platform/commands.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/wall_time.h"

namespace eepgm {

constexpr double kNever = std::numeric_limits<double>::infinity();

/// Shows the screen model to the user.  Exists so that only one class ever
/// writes to the terminal; everything else writes into the Screen.  When a
/// frame goes out is the Presenter's to decide (platform/presenter.h).
class Display {
 public:
  virtual ~Display() = default;
  /// Mirrors the model: draws what differs from what the terminal shows.
  virtual void present(const Screen& screen) = 0;
  /// Rings the terminal's bell once.
  virtual void bell() = 0;
  /// True when the terminal needs a frame though the model has not changed
  /// (its size changed).
  virtual bool stale() const { return false; }
  /// Hands the terminal to an external program: the terminal as it was
  /// before the program started.
  virtual void suspend() = 0;
  /// Takes the terminal back after an external program and redraws.
  virtual void resume(const Screen& screen) = 0;
  /// True while the user sees a notice in place of the screen (a terminal
  /// too small for it): a key typed then answers nothing and is dropped.
  virtual bool obscured() const { return false; }
};

/// The keyboard.  Exists so that key input can be scripted in tests.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// One key without waiting: "" for none, one character, or NUL and the
  /// scan code of an extended key (keys.h).
  virtual std::string poll() = 0;
};

/// Monotonic seconds, and the wall clock's time of day beside them.
/// Exists so that tests run on a virtual clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() = 0;
  /// The local time of day, for what is stamped with it; it may jump (a
  /// change of the system time), so no wait is measured by it.
  virtual WallTime wallNow() = 0;
};

/// Where the polling loops block instead of spinning.  Exists so that a wait
/// costs no CPU on the host and no time in a test.
class Waiter {
 public:
  virtual ~Waiter() = default;
  /// Returns once a key may be ready, serial bytes may have arrived, or the
  /// clock has reached `deadline` (kNever: no deadline).  It may return
  /// early; callers poll again and call it again.  Before it blocks, the
  /// screen is presented (Presenter): at once, or by the frame that ends
  /// the wait; with nothing new to show, nothing of the screen ends it.
  virtual void wait(double deadline) = 0;
};

/// One set of the machine's parts.
struct Platform {
  Screen& screen;
  Display& display;
  Keyboard& keyboard;
  Clock& clock;
  Waiter& waiter;
  Files& files;
  Commands& commands;
  Serial& serial;
  /// The controls of the board on COM1, where the program can reach them;
  /// null for a real port.
  BoardControls* controls = nullptr;
  /// Where what is kept of a session (the terminal's log) is appended;
  /// null on a machine that keeps nothing.
  AppendFiles* appends = nullptr;
};

/// Closes every open file and the serial port, as the DOS CLOSE does.
inline void closeAll(Serial& serial, Files& files) {
  serial.close();
  files.closeAll();
}

}  // namespace eepgm
