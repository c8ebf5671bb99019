#pragma once
// The adapter's modem lines, DTR and RTS, which many boards wire to the
// chip's Reset, and how a board's Reset hangs on one of them.  The real port
// drives them (platform/serial_posix.h); the board's controls that press
// Reset through one (wiring/modem_line_reset.h) see only this interface, so
// that a fake in the tests records each change and its time.

#include <string>

namespace eepgm {

/// How the board's Reset is pressed from the line: not at all (a hand
/// presses it), or by one of the adapter's modem lines held for a pulse.
struct ResetMethod {
  enum class Line { kNone, kDtr, kRts };
  /// How long the line holds Reset, unless the method says.
  static constexpr int kDefaultPulseMs = 100;
  Line line = Line::kNone;
  /// True when the line low holds Reset ("!dtr"); false when the line
  /// asserted does ("dtr").
  bool low_holds = false;
  int pulse_ms = kDefaultPulseMs;
  bool operator==(const ResetMethod&) const = default;
};

class ModemLines {
 public:
  virtual ~ModemLines() = default;

  /// The lines, as a set of bits.
  enum Line : unsigned { kDtr = 1, kRts = 2 };
  enum class Result {
    kDone,
    kNoLines,  // the device has no modem lines (a pty)
    kFailed,   // the device refused for another reason (gone, not open)
  };
  /// Asserts (`asserted`) or drops the lines in `lines`, leaving the
  /// others as they are.  On a failure `why` says what the device said.
  virtual Result setLines(unsigned lines, bool asserted, std::string& why) = 0;
};

/// The line `method` presses Reset with (kDtr or kRts), or 0 for none.
unsigned resetLineOf(const ResetMethod& method);

/// Sets the lines as a port just opened leaves them for `method`: the line
/// Reset hangs on at rest (dropped for "dtr", asserted for "!dtr"), first
/// and at once, since the open raised it; the other line asserted, for a
/// board powered from it.  Without a method, both asserted.  The first
/// failure is returned, with `why`.
ModemLines::Result restLines(ModemLines& lines, const ResetMethod& method, std::string& why);

}  // namespace eepgm
