#pragma once
// The real waiter: blocks in ppoll() on the keyboard, the serial port and
// the signal pipe until the earliest moment anything can happen.

#include <poll.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/wait_rule.h"

namespace eepgm {

class Presenter;
class Signals;
class TtyKeyboard;

/// Descriptors of another part of the program that the waiter watches
/// beside the keyboard and the port, and hands back when they are ready
/// (the built-in board's control channel).  service() must never block.
class PollClient {
 public:
  virtual ~PollClient() = default;
  /// Appends the descriptors to watch for reading.
  virtual void addPollFds(std::vector<pollfd>& fds) = 0;
  /// Handles what the poll found among `fds` (others' descriptors included).
  virtual void service(const std::vector<pollfd>& fds) = 0;
};

/// The timeout of a ppoll() that is to end at `until` on a clock that reads
/// `now`: rounded up, so that the wait never ends just before its deadline
/// and has the caller come back for a second, tiny one.  Nothing (no
/// timeout) for an infinite `until`.
timespec* pollTimeout(double until, double now, timespec& ts);

class PosixWaiter : public Waiter {
 public:
  /// Bytes left unread are looked at for more every `unread_look` seconds.
  PosixWaiter(Presenter& presenter, TtyKeyboard& keyboard, Serial& serial, Clock& clock,
              Signals& signals, double unread_look = 0.05);

  /// Has `presenter` present what the screen has to show (Presenter::
  /// beforeWait), then blocks until a key may be ready, the serial port has
  /// bytes the caller has yet to see (portWake), a signal came, or the
  /// earliest of `deadline`, the simulated line's next byte, the end of a
  /// lone ESC's time-out and the frame that presents a change of the
  /// screen (a wait for the port's answer alone, due soon, leaves that
  /// frame to the answer's wake, and ends a frame later at the latest).  With nothing to show and
  /// none of these to come, it blocks until a descriptor is ready.  Returns at once when serial
  /// bytes are waiting for the caller already. Throws Interrupted once a signal asked the program
  /// to end.
  void wait(double deadline) override;
  /// Watches `client`'s descriptors too from now on (nullptr: none).  A
  /// wait in which one of them was ready returns, so that its caller looks
  /// again at what serving it may have changed.
  void setPollClient(PollClient* client) { client_ = client; }
  /// The controls of the board on the port, whose next event ends a wait
  /// (a simulated board's byte in flight); nullptr: none.
  void setBoardControls(BoardControls* controls) { controls_ = controls; }
  /// The waits that blocked in ppoll() so far: each is one wake-up of the
  /// program.
  std::uint64_t blocks() const { return blocks_; }

 private:
  Presenter& presenter_;
  TtyKeyboard& keyboard_;
  Serial& serial_;
  Clock& clock_;
  Signals& signals_;
  PollClient* client_ = nullptr;
  BoardControls* controls_ = nullptr;

  double unread_look_;
  std::vector<pollfd> fds_;  // kept, so that a wait allocates nothing
  PortWatch port_;
  std::uint64_t blocks_ = 0;
};

}  // namespace eepgm
