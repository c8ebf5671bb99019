#pragma once
// Terminal input bytes to DOS keys.
//
// The keys are those of the PC keyboard (pc_keyboard.h), modifiers included
// where the terminal tells them: Ctrl-Right is the DOS key of its own that
// the terminal emulation sends to the chip, and the menus take it for Right
// (pc::withoutModifiers).  Ctrl-J is a line feed, apart from Return, which
// is CR.
//
// The decoder is a pure function of the bytes and the times they arrived, so
// that ESC alone versus the start of an escape sequence, and ESC and a key
// at once (Alt with the key) versus ESC and then the key, are decided (and
// tested) without a real clock.  It knows the sequences of xterm, screen,
// tmux, rxvt and the Linux console in their CSI and SS3 forms with their
// modifiers, and the extended key reports of xterm, tmux and kitty; every
// other escape sequence, mouse reports and the bracketed-paste markers
// included, is swallowed whole.

#include <deque>
#include <limits>
#include <string>
#include <string_view>

namespace eepgm {

class KeyDecoder {
 public:
  /// How long a lone ESC waits for the rest of a sequence before it counts
  /// as the ESC key.  Terminals send a sequence, and ESC with the key for
  /// Alt and a key, in one write, so the rest comes at once; a person cannot
  /// type ESC and another key this quickly.
  static constexpr double kEscTimeout = 0.025;

  /// Takes bytes read from the terminal at time `now`.
  void feed(std::string_view bytes, double now);
  /// The next key (keys.h), or "" when no key is complete at `now`.
  std::string next(double now);
  /// When next() will have a key without more input: now-or-earlier when
  /// a key is queued, the end of the ESC time-out while a lone ESC (or ESC
  /// and "[" or "O") waits, infinity otherwise.
  double readyAt() const;

 private:
  enum class Parse { kKey, kSkip, kIncomplete };
  /// Decodes the head of pending_: a key of `length` bytes, `length` bytes
  /// to drop, or a head that needs more bytes.
  Parse parse(std::string_view b, std::size_t& length, std::string& key) const;
  void decode(double now);
  /// The key the pending bytes are once they have waited out the time-out
  /// (a lone ESC is the ESC key; ESC "[" or ESC "O" is Alt with that key),
  /// or "" when they are none.
  std::string timeoutKey() const;
  /// True once the pending bytes have waited out the time-out: from the
  /// moment readyAt() gives for them, computed the same way, so that a
  /// caller woken at that moment finds the key.
  bool timedOut(double now) const { return now >= tail_time_ + kEscTimeout; }

  std::string pending_;
  // When the bytes in pending_ began to wait for the rest of their key.
  double tail_time_ = 0;
  std::deque<std::string> keys_;
  // A terminal (or a telnet link) that ends lines with CR LF gives one Enter.
  double cr_time_ = -std::numeric_limits<double>::infinity();
};

}  // namespace eepgm
