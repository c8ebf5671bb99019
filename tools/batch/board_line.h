#pragma once
// One board's line for the batch programmer: its serial port (a device, a
// link made by eepgm-board, or a built-in board of its own), its clock and
// a waiter that watches that port and the signals, and no keyboard.  Each
// board's thread owns one, so that nothing of one board's line is shared
// with another's.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/clock_posix.h"
#include "link/bootstrap.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/wait_rule.h"
#include "wiring/com1.h"

namespace eepgm {
class Signals;
}

namespace eepgm::batch {

/// What a --port word names.
struct PortWord {
  enum class Kind { kDevice, kSim };
  Kind kind = Kind::kDevice;
  std::string text;         // as given
  std::string device;       // kDevice: the host path
  std::string eeprom_file;  // kSim: the EEPROM file ("" : the built-in board's own)
};

/// Reads a --port word: "sim", "sim:FILE" or a device path (a link made by
/// eepgm-board is one too).  Nothing for "sim:" without a file.
std::optional<PortWord> parsePortWord(const std::string& text);

/// Why the ports cannot be used together ("" when they can): the same
/// device or EEPROM file twice, or more than one plain "sim" (they would
/// share the built-in board's EEPROM file).  A plain "sim" keeps its EEPROM
/// in `plain_sim_file` ("" for nowhere).
std::string portsClash(const std::vector<PortWord>& ports, const std::string& plain_sim_file);

/// Blocks until the port may have bytes the caller has not seen, the
/// deadline (or a simulated board's next event) comes, or a signal asks the
/// program to end; then throws Interrupted.  Presents nothing.
class LineWaiter : public Waiter {
 public:
  /// `controls` (or null) tell a simulated board's next event.
  LineWaiter(Serial& serial, BoardControls* controls, Clock& clock, const Signals& signals)
      : serial_(serial), controls_(controls), clock_(clock), signals_(signals) {}
  void wait(double deadline) override;

 private:
  Serial& serial_;
  BoardControls* controls_;
  Clock& clock_;
  const Signals& signals_;
  PortWatch port_;
};

/// A board's line, made in its own thread.
class BoardLine {
 public:
  /// Wires the port for `word` as the menu program wires COM1 (nothing is
  /// opened yet).  `board_words` are the built-in board's words
  /// ($EEPGM_BOARD); every byte in and out goes into `trace_file` with its
  /// time, unless it is "".  A device's board is reset from the line as
  /// `reset` says (eepgm-board's links keep their socket).  Throws Com1Error when the built-in
  /// board cannot be made (a bad word, an unreadable EEPROM file), DosError when the trace file
  /// cannot be opened.
  BoardLine(const PortWord& word, const std::string& board_words, const std::string& trace_file,
            const ResetMethod& reset, const Signals& signals);
  ~BoardLine();
  BoardLine(const BoardLine&) = delete;
  BoardLine& operator=(const BoardLine&) = delete;

  Serial& serial() { return *com1_.serial; }
  /// The board's controls (its Reset, its switch) where the program can
  /// reach them: a built-in board, a link made by eepgm-board (as the
  /// port's last open found it), a device with a reset method; else null or
  /// controls that reach no board (reachable()).
  BoardControls* controls() { return com1_.controls.get(); }
  /// Closes the port (a built-in board saves its EEPROM then).  Why the
  /// built-in board's EEPROM file could not be written, or "".
  std::string close();
  Clock& clock() { return clock_; }
  bootstrap::Line& line() { return line_; }

 private:
  MonotonicClock clock_;
  Com1 com1_;
  LineWaiter waiter_;
  bootstrap::Line line_;
};

}  // namespace eepgm::batch
