#pragma once
// The real machine around a wired COM1: the terminal and the presenter
// that decides when it is drawn, standard input as the
// keyboard, the host's files and shell, the waiter that blocks on them and
// the line, and the built-in board's control channel served while it
// waits.  Made and torn down in one order: when it
// goes, COM1 is closed first and the terminal given back before the
// board's report is told.

#include <memory>

#include "host/append_file_posix.h"
#include "host/commands_posix.h"
#include "host/display_term.h"
#include "host/file_system_posix.h"
#include "host/keyboard_tty.h"
#include "host/signals_posix.h"
#include "host/waiter_posix.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/presenter.h"
#include "platform/screen.h"
#include "wiring/com1.h"

namespace eepgm {

class RealPlatform {
 public:
  /// `signals`, `clock` and `com1` outlive it.  Throws TerminalUnusable
  /// when the terminal cannot be driven.
  RealPlatform(Signals& signals, Clock& clock, Com1& com1);
  RealPlatform(const RealPlatform&) = delete;
  RealPlatform& operator=(const RealPlatform&) = delete;

  Platform& platform() { return platform_; }
  const Screen& screen() const { return screen_; }

 private:
  BoardReport board_report_;
  PosixFileSystem file_system_;
  Files files_;
  Screen screen_;
  TermDisplay display_;
  Presenter presenter_;
  TtyKeyboard keyboard_;
  PosixWaiter waiter_;
  std::unique_ptr<BoardChannel> control_;
  PosixCommands commands_;
  PortCloser closer_;
  PosixAppendFiles appends_;
  Platform platform_;
};

}  // namespace eepgm
