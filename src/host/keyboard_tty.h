#pragma once
// The keyboard of the real terminal: bytes read from standard input without
// blocking, turned into DOS keys by the KeyDecoder.

#include "platform/key_decoder.h"
#include "platform/platform.h"

namespace eepgm {

class Presenter;
class Signals;

class TtyKeyboard : public Keyboard {
 public:
  /// Reads from `fd` (standard input).  A program that polls without
  /// waiting still sees its screen brought up to date once a frame: each
  /// poll asks `presenter`.  `display` tells whether the user sees the
  /// screen.
  TtyKeyboard(int fd, Clock& clock, Presenter& presenter, const Display& display, Signals& signals);

  /// One key, or "".  A key typed while the display shows its too-small
  /// notice is dropped.  Throws Interrupted when a signal asked the program
  /// to end, or when the terminal has gone (its input ended).
  std::string poll() override;

  /// When a key will be ready without more input (KeyDecoder::readyAt).
  double readyAt() const { return decoder_.readyAt(); }
  int fd() const { return fd_; }

  /// For the waiter, after its poll: whether the poll found input on fd().
  /// When it found none, the next poll() does not look at the descriptor
  /// (a key typed since ends the next wait at once, and the poll after it
  /// reads it); every other poll() looks.
  void polled(bool input) { look_ = input; }

 private:
  void readAvailable(double now);

  int fd_;
  Clock& clock_;
  Presenter& presenter_;
  const Display& display_;
  Signals& signals_;
  KeyDecoder decoder_;
  // The next poll() reads what the descriptor holds.
  bool look_ = true;
};

}  // namespace eepgm
