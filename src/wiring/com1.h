#pragma once
// COM1 as the real programs wire it: the built-in simulated board or a
// serial device, with the byte trace when one is asked for, and what goes
// with a run on it (the board's control channel, its report at the end, the
// port closed however the run ends).  The menu program wires one COM1 from
// its environment; a program that works several boards at once wires one
// for each.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "board/board.h"
#include "host/control_channel.h"
#include "host/waiter_posix.h"
#include "platform/board_controls.h"
#include "platform/modem_lines.h"
#include "platform/platform.h"
#include "platform/serial.h"

namespace eepgm {

/// What COM1 is made of.
struct Com1Setup {
  /// Where COM1 goes: "sim" (or "") the built-in board, with its EEPROM
  /// where the board's words or the user's state folder say; "sim:FILE" the
  /// built-in board keeping its EEPROM in FILE; anything else a device path
  /// (a serial adapter, a pty, a link made by eepgm-board).
  std::string port = "sim";
  /// The built-in board's words, separated by commas (board/options.h).
  std::string board_words;
  /// A file to which every byte in and out is appended with its time, or "".
  std::string trace_file;
};

/// COM1 wired: the port, the built-in board behind it when there is one,
/// and the board's controls where the program can reach them (the built-in
/// board, a link made by eepgm-board, a modem line that presses Reset).
struct Com1 {
  std::unique_ptr<board::Board> board;  // null for a device
  std::unique_ptr<Serial> serial;
  /// A device's reach a board only as the port's last open found it
  /// (BoardControls::reaches()).
  std::unique_ptr<BoardControls> controls;
};

/// Why COM1 could not be wired.
class Com1Error : public std::runtime_error {
 public:
  enum class Kind {
    kBoardWords,  // a word of Com1Setup::board_words was refused
    kEepromFile,  // the built-in board's EEPROM file could not be read
  };
  Com1Error(Kind kind, const std::string& why) : std::runtime_error(why), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

/// Wires COM1 as `setup` says, closed (the program opens it with its port
/// text).  The built-in board runs with line timing on the clock; a device
/// is not touched before its open.  Each open of a device looks for a
/// board made by eepgm-board at the control socket beside it: while the
/// last open found one, the device has that board's controls (so a board
/// started, restarted or ended while the program runs is found as it is at
/// the next open); else it has them when a reset method is set: `reset`,
/// other than none, gives a device the controls that press Reset with its
/// modem line, pulsed in real time on `clock` (an eepgm-board link is reset
/// through its control socket all the same: its pty has no modem lines);
/// else none (a real port, whose controls reach no board).  Throws
/// Com1Error: a board whose EEPROM file could not be read (or is no regular
/// file) is not made, since saving over it would lose what it holds.  A
/// board whose file another board holds is made, and its port's open is
/// refused as a port in use is.
Com1 makeCom1(const Com1Setup& setup, Clock& clock, const ResetMethod& reset = {});

/// The built-in board's control channel, served by a waiter while the
/// program waits, so that `eepgm-board --ctl sim COMMAND` reaches the board
/// of a running program.  Only one program at a time can hold a socket; ok()
/// is false for the others.  While a session takes events the board runs in
/// the program's waits as well (its port may be closed), and a wait ends at
/// the board's next event, so that a breakpoint or the program's text is
/// told when it happens.
class BoardChannel : public PollClient {
 public:
  BoardChannel(board::Board& board, Clock& clock, std::string path = builtInControlSocketPath());
  bool ok() const { return server_.ok(); }
  void addPollFds(std::vector<pollfd>& fds) override;
  void service(const std::vector<pollfd>& fds) override;

 private:
  board::Board& board_;
  Clock& clock_;
  ControlServer server_;
};

/// Closes COM1 when the run ends, however it ends: a real port gets its
/// settings back, the simulated board saves its EEPROM.  A failure to close
/// is told on standard error as "PROGRAM: closing COM1: why".
class PortCloser {
 public:
  PortCloser(Serial& serial, std::string program) : serial_(serial), program_(std::move(program)) {}
  ~PortCloser();
  PortCloser(const PortCloser&) = delete;
  PortCloser& operator=(const PortCloser&) = delete;

 private:
  Serial& serial_;
  std::string program_;
};

/// Tells on standard error, when it goes (after the terminal is given
/// back), that the simulated board could not save its EEPROM:
/// "PROGRAM: the simulated board's EEPROM: why".  Nothing without a board.
class BoardReport {
 public:
  BoardReport(const board::Board* board, std::string program)
      : board_(board), program_(std::move(program)) {}
  ~BoardReport();
  BoardReport(const BoardReport&) = delete;
  BoardReport& operator=(const BoardReport&) = delete;

 private:
  const board::Board* board_;
  std::string program_;
};

}  // namespace eepgm
