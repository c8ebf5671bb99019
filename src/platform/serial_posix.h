#pragma once
// COM1 on a real serial device (or a pty), through termios.
//
// The port is opened raw and for this program alone: 8-bit clean both ways,
// no echo, no line editing, no flow control in the driver (XON and XOFF are
// bytes the terminal sends itself, and a burn carries $11 and $13 as data),
// reads that never block.  The settings found at open are put back at close.
// A device that goes away while open (an adapter pulled out) turns every
// later call into PortLost (DosError 57) until the port is closed, once the
// bytes it sent before it went have been read; no call ever hangs.

#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/serial.h"

namespace eepgm {

/// The settings of `base` made raw with the line of `p` at `speed`: every
/// byte passes unchanged both ways, parity is not checked (a byte with a
/// parity error still arrives as it came), the driver does no flow control
/// of its own (XON and XOFF are data), and a read never waits (VMIN 1 on a
/// non-blocking descriptor: a quiet line fails with EAGAIN, 0 bytes is a
/// hang-up).  Nothing when the host cannot set the parity (M and S need
/// CMSPAR).
std::optional<termios> rawTermios(termios base, const chip::LineFormat& p, speed_t speed);

class PosixSerial : public Serial {
 public:
  /// `device` is a host path such as /dev/ttyUSB0; nothing is opened yet.
  /// A write fails with a time-out once the device has taken no byte for
  /// `write_timeout` seconds.
  explicit PosixSerial(std::string device, double write_timeout = 3.0);
  /// Closes the port as close() does.
  ~PosixSerial() override;
  PosixSerial(const PosixSerial&) = delete;
  PosixSerial& operator=(const PosixSerial&) = delete;

  /// Opens the device with the line of `spec` and throws away the input
  /// pending from before.  Throws DosError 64 for a text the parser refuses
  /// or a rate the host cannot set, 68 for a device that is not there, not
  /// a terminal or held by another program, 55 when open already, and the
  /// DOS number of any other host failure; the reason names the device.
  /// A device that cannot be opened (absent, busy, not permitted) throws
  /// with "COM1" as the failure's subject.
  void open(std::string_view spec) override;
  /// Puts back the settings found at open (after giving the bytes sent a
  /// moment to leave) and closes; never throws.
  void close() override;
  bool isOpen() const override;
  /// The bytes received and not read.  The device is read only when it may
  /// hold bytes not taken yet: the first look after the open, after a poll
  /// that found it readable (pollResult), after a read that filled all its
  /// room, and after a waiter found bytes held (buffered); otherwise the
  /// last read took all there was, and what is held is the answer.  Throws
  /// DosError 52 when not open, PortLost when the device has failed and its
  /// last bytes have been read.
  std::size_t waiting() override;
  /// The bytes taken from the device and not yet read, without a system
  /// call.  Bytes held make the next look go to the device, since a waiter
  /// that finds them may leave the device out of its poll.  Throws as
  /// waiting() does.
  std::size_t buffered() override;
  /// A poll that found the device readable lets the next look read it.  A
  /// poll that found it hung up fails the port, as a read or write that
  /// finds it gone does: what the device still holds is taken first, and
  /// the failure is thrown once that has been read.
  void pollResult(short revents) override;
  /// Up to `n` of the received bytes, "" when none are there; never blocks.
  /// The device is read as waiting() reads it, when nothing is held.
  /// Throws as waiting() does (also for `n` 0).
  std::string read(std::size_t n) override;
  std::uint64_t reads() const override;
  /// Sends all of `bytes`, waiting while the driver's buffer is full.
  /// Throws DosError 24 when the device takes nothing for a few seconds,
  /// PortLost once the device has failed (bytes left to read or not), and
  /// DosError 52 when not open.
  void write(std::string_view bytes) override;
  std::string describe() const override { return device_; }
  /// The open device's descriptor; -1 when closed or failed.
  int pollFd() const override;
  /// When the device is a link made by eepgm-board, sends `reset` to the
  /// board's control socket beside it (waiting a moment at most for the
  /// answer); otherwise, or when no board answers there, nothing.
  bool pressReset() override;
  void programSource(const std::string& path) override;
  /// The switch as the board's control socket beside the link tells it
  /// (`status`); kUnknown when no board answers there.
  Switch bootstrapSwitch() override;

 private:
  void openDevice(std::string_view spec);
  struct State;
  /// Throws DosError 52 when the port is not open.
  void requireOpen() const;
  /// Throws as requireOpen() does, and PortLost once the device has failed.
  void requireUsable() const;
  /// The bytes not yet read; throws PortLost when there are none and the
  /// device has failed.
  std::size_t unreadOrLost() const;
  /// Takes what the device holds into the buffer, one read at most, and
  /// none when it can hold nothing new; a device found gone is lost.
  void fill();
  /// The device has failed for `why`: what it still gives is taken into the
  /// buffer, and it is let go.
  void lose(const std::string& why);
  /// As lose(), then throws PortLost.
  [[noreturn]] void fail(const std::string& why);
  std::string device_;
  // Where the control socket of a board at device_ would be, worked out
  // from the folder the program started in.
  std::string control_socket_;
  double write_timeout_;
  std::unique_ptr<State> state_;
};

}  // namespace eepgm
