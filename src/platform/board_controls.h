#pragma once
// The programming board's own controls, beside the serial port: its Reset,
// its User/Bootstrap switch, what it can say of a byte it could not keep,
// and the time a simulated board needs.  Exists so that the program presses
// Reset and moves the switch for the user wherever a board lets it, and
// knows it cannot where the port leads to a board with buttons alone.
//
// The wiring gives one where the board has them: the built-in board (a call
// into it), a link made by eepgm-board (its control socket), and, where the
// board's Reset hangs on an adapter's modem line, that line.  A real port
// with no such board has none (a null BoardControls*, or controls that do
// not reach a board for the moment): its board waits for its own buttons,
// and F11 and F12 are the chip's keys there.

#include <limits>
#include <string>

namespace eepgm {

class BoardControls {
 public:
  virtual ~BoardControls() = default;

  enum class Switch { kUnknown, kBootstrap, kUser };

  /// False while there is no board to reach: a device whose board is
  /// looked for at each open of the port (an eepgm-board link, which may be
  /// started, restarted or ended while the program runs) found none at the
  /// last one, and is a real port until a later open finds one.  The other
  /// calls then answer as a board with buttons alone would.  Never blocks.
  virtual bool reaches() const { return true; }

  /// Presses the board's Reset, as the program does when it asks the user
  /// to press it.  True when the board took the press.  Never throws, and
  /// never blocks for more than a moment.
  virtual bool pressReset() = 0;
  /// Where the User/Bootstrap switch is, or kUnknown when the board cannot
  /// tell (for the moment, or ever: a Reset on a modem line knows no
  /// switch).  Never throws, and never blocks for more than a moment.
  virtual Switch bootstrapSwitch() = 0;
  /// True when the switch is the program's to move (moveBootstrapSwitch).
  virtual bool movesSwitch() const { return false; }
  /// Moves the switch to its other position (it acts at the next Reset):
  /// where it is now, or kUnknown when it could not be moved.
  virtual Switch moveBootstrapSwitch() { return Switch::kUnknown; }
  /// Why the board could not keep a byte it was sent since the port's
  /// open (the simulated board's EEPROM file cannot be written), or "".
  virtual std::string fault() { return {}; }
  /// What the user is to be told of the controls themselves, once (a port
  /// whose modem lines cannot press Reset), in small letters and without
  /// the port's name: the text the first time it is asked for after the
  /// fault, "" otherwise.
  virtual std::string notice() { return {}; }
  /// When something will next arrive on the line without the program doing
  /// anything (a byte in flight from the built-in board, which runs on the
  /// program's clock), or infinity for a board with time of its own.
  virtual double nextEvent() { return std::numeric_limits<double>::infinity(); }
  /// The program about to be burnt or loaded comes from the S-record file
  /// at `path`: a simulated board (the built-in one, a link made by
  /// eepgm-board) loads the symbols eepgm-asm kept beside it into its
  /// debugger, or forgets the ones it had when there are none.  Nothing for
  /// a board with buttons alone.  Never throws, and never blocks for more
  /// than a moment.
  virtual void programSource(const std::string& path) { (void)path; }
};

/// `controls` while they reach a board, else null: the controls the
/// program has at the moment.
inline BoardControls* reachable(BoardControls* controls) {
  return controls != nullptr && controls->reaches() ? controls : nullptr;
}

/// The next event of `controls`, or infinity without any.
inline double nextEventOf(BoardControls* controls) {
  return controls != nullptr ? controls->nextEvent() : std::numeric_limits<double>::infinity();
}

}  // namespace eepgm
