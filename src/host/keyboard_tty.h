#pragma once
// The keyboard of the real terminal: bytes read from standard input without
// blocking, turned into DOS keys by the KeyDecoder.

#include "platform/key_decoder.h"
#include "platform/platform.h"

namespace eepgm {

class Signals;

class TtyKeyboard : public Keyboard {
 public:
  /// Reads from `fd` (standard input).  The screen is presented through
  /// `display` from time to time while the program polls without waiting.
  TtyKeyboard(int fd, Clock& clock, Screen& screen, Display& display, Signals& signals);

  /// One key, or "".  A key typed while the display shows its too-small
  /// notice is dropped.  Throws Interrupted when a signal asked the program
  /// to end, or when the terminal has gone (its input ended).
  std::string poll() override;

  /// When a key will be ready without more input (KeyDecoder::readyAt).
  double readyAt() const { return decoder_.readyAt(); }
  int fd() const { return fd_; }

  /// The frame clock that this keyboard and the waiter share: when the
  /// screen may next be presented, and that it was presented at `now`.  A
  /// program that polls without waiting still sees its screen brought up to
  /// date once a frame; one that waits is presented by the waiter; both
  /// together no more often than once a frame.
  double nextFrame() const { return next_frame_; }
  void presented(double now);
  /// For the waiter, after its poll: whether the poll found input on fd().
  /// When it found none, the next poll() does not look at the descriptor
  /// (a key typed since ends the next wait at once, and the poll after it
  /// reads it); every other poll() looks.
  void polled(bool input) { look_ = input; }

 private:
  void readAvailable(double now);

  int fd_;
  Clock& clock_;
  Screen& screen_;
  Display& display_;
  Signals& signals_;
  KeyDecoder decoder_;
  double next_frame_ = 0;
  // The next poll() reads what the descriptor holds.
  bool look_ = true;
};

}  // namespace eepgm
