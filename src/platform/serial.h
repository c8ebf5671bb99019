#pragma once
// COM1: the serial line to the chip.  Exists so that the protocol code runs
// alike over a real port (termios), a pty and the built-in simulated board.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "chip/line_format.h"
#include "platform/errors.h"

namespace eepgm {

/// Parses a DOS port text such as "COM1: 9600,N,8,1,CS,DS,CD,BIN": "COM1:",
/// then baud, parity, data bits and stop bits, each of which may be empty
/// (300, E, 7, 1), then the options CS, DS,
/// CD (each with or without a number), BIN and the other DOS options.  Letter
/// case does not matter.  Throws DosError 64 for a text it cannot parse and
/// DosError 68 for a port other than COM1.
chip::LineFormat parsePortSpec(std::string_view text);

/// The text of line settings as "9600,N,8,1", for traces and messages.
std::string describeParams(const chip::LineFormat& params);

/// The port's device failed while it was open (an adapter pulled out, the
/// board at the far end of a pty killed): DosError 57 with the device's
/// reason, thrown by every call on the port from then on until it is
/// closed.  A routine that knows how far its exchange with the chip got
/// says so in done() before the failure goes on to the error handler,
/// which reports both and lets the user go on.
class PortLost : public DosError {
 public:
  explicit PortLost(std::string reason) : DosError(dos::kDeviceIoError, std::move(reason)) {}
  /// What was done on the line before it went ("Last address the chip
  /// echoed: 0812"), or "".
  const std::string& done() const { return done_; }
  void setDone(std::string done) { done_ = std::move(done); }

 private:
  std::string done_;
};

class Serial {
 public:
  virtual ~Serial() = default;
  /// Opens COM1 from a DOS port text (parsePortSpec).  Bytes that were
  /// waiting before the open are thrown away.  Throws DosError 64 or 68 as
  /// the parser does, or the DOS number of the host's failure.
  virtual void open(std::string_view spec) = 0;
  /// Closes the port; nothing happens when it is closed already.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  /// The number of received bytes waiting.  Throws PortLost once the port
  /// has failed (an adapter pulled out) and the bytes that came before the
  /// failure have been read, DosError 52 when the port is not open.
  virtual std::size_t waiting() = 0;
  /// Takes up to `n` of the waiting bytes; never blocks.
  virtual std::string read(std::size_t n) = 0;
  /// How many times read() has been called on the open port so far, for a
  /// waiter: it tells bytes the caller has left unread from bytes it has
  /// yet to see (wait_rule.h).
  virtual std::uint64_t reads() const = 0;
  /// Sends all of `bytes`.
  virtual void write(std::string_view bytes) = 0;
  /// Where COM1 goes, for the main menu: "simulated board" or a device path.
  virtual std::string describe() const = 0;
  /// A file descriptor that polls readable when bytes arrive, or -1.
  virtual int pollFd() const { return -1; }
  /// For a waiter, before it blocks on pollFd(): the bytes known to be
  /// waiting without asking the device (those it holds, the poll wakes the
  /// waiter for the others).  By default waiting().
  virtual std::size_t buffered() { return waiting(); }
  /// For a waiter, and anyone who polls pollFd(): what the poll found
  /// (POLLIN: a port that holds nothing looks at its device again only once
  /// told; POLLHUP: the device has hung up, and the port's next call fails
  /// as waiting() does then).
  virtual void pollResult(short revents) { (void)revents; }
  /// When something will next arrive without the program doing anything
  /// (a byte in flight on a simulated line), or infinity.
  virtual double nextEvent() { return std::numeric_limits<double>::infinity(); }
  /// Why the board at the far end could not keep a byte it was sent since
  /// the open (the built-in board's EEPROM file cannot be written), or "".
  /// A real port cannot tell: its board answers such a byte wrong.
  virtual std::string boardFault() const { return {}; }

  /// Presses the board's Reset through its reset line, as the program does
  /// when it asks the user to press it.  The built-in board resets; a board
  /// with a control channel the program can find (a link made by
  /// eepgm-board) is sent `reset`; a real port does nothing: its board has
  /// a button of its own.  Never throws, and never blocks for more than a
  /// moment.  True when a reset line took the press (the built-in board, a
  /// board that answered at its control channel).
  virtual bool pressReset() { return false; }
  /// Where the board's User/Bootstrap switch is, when the board can tell:
  /// the built-in board, and a link made by eepgm-board through its control
  /// channel (`status`); kUnknown for a real port.  Never throws, and never
  /// blocks for more than a moment.
  enum class Switch { kUnknown, kBootstrap, kUser };
  virtual Switch bootstrapSwitch() { return Switch::kUnknown; }
  /// True when the board's switches are the program's to move (the built-in
  /// board): then moveBootstrapSwitch() moves its User/Bootstrap switch.
  virtual bool hasBoardSwitches() const { return false; }
  /// Moves the User/Bootstrap switch to its other position (it acts at the
  /// next reset); true when it is now at Bootstrap.  Nothing without
  /// hasBoardSwitches().
  virtual bool moveBootstrapSwitch() { return false; }
  /// The program about to be burnt or loaded comes from the S-record file
  /// at `path`: a simulated board (the built-in one, a link made by
  /// eepgm-board) loads the symbols eepgm-asm kept beside it into its
  /// debugger, or forgets the ones it had when there are none.  Nothing for
  /// a real port.  Never throws, and never blocks for more than a moment.
  virtual void programSource(const std::string& path) { (void)path; }
};

}  // namespace eepgm
