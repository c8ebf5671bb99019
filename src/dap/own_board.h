#pragma once
// The board of a launched session: a simulated board of the session's own,
// whose line is also served on a pty for a terminal or eepgm to talk to the
// program being debugged.  Its time is the host's monotonic clock, moved on
// at once over the waits of the load and the burn, which the board makes in
// its own time.

#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "dap/target.h"
#include "host/clock_posix.h"
#include "platform/platform.h"
#include "wiring/serial_sim.h"

namespace eepgm::dap {

/// The host's monotonic clock, which a wait of the load or the burn moves
/// on at once to the board's next event.
class SessionClock : public Clock {
 public:
  double now() override { return monotonicNow() + ahead_; }
  WallTime wallNow() override { return host_.wallNow(); }
  void jumpTo(double t);

 private:
  double ahead_ = 0;
  MonotonicClock host_;
};

/// The waits of the bootstrap exchanges: nothing but the board happens
/// meanwhile, so its next event comes at once.
class BoardWaiter : public Waiter {
 public:
  BoardWaiter(BoardControls& controls, SessionClock& clock) : controls_(controls), clock_(clock) {}
  void wait(double deadline) override;

 private:
  BoardControls& controls_;
  SessionClock& clock_;
};

/// A folder removed with all it holds when this goes.
struct TempFolder {
  std::string path;
  ~TempFolder();
};

class OwnBoard : public Target {
 public:
  /// A board of `config`; `temp_folder` (if any) is removed when it goes.
  OwnBoard(board::Config config, std::string temp_folder);
  ~OwnBoard() override;

  /// Makes the pty the board's line is also served on (its name in
  /// `slave`); false when none can be made.
  bool openPty();

  Registers registers() override;
  bool stopped() override;
  void setRegister(std::string_view name, unsigned value) override;
  std::string read(uint16_t first, std::size_t count) override;
  void write(uint16_t first, std::string_view bytes) override;
  std::vector<Call> calls() override;
  std::vector<IoRegister> io() override;
  void setBreakpoints(const std::map<uint16_t, std::string>& breaks) override;
  void setWatches(const std::vector<Watch>& watches) override;
  void go(Go how) override;
  void stop() override;
  void terminate() override;
  Stop lastStop() override;
  Happened poll() override;
  void addPollFds(std::vector<pollfd>& fds) const override;
  double nextEvent() override;
  double now() const override { return clock.now(); }
  std::string end() override;

  // Before the board: the board writes its EEPROM file when it goes.
  TempFolder temp;  // the EEPROM file's folder when it is the session's own
  board::Board board;
  mutable SessionClock clock;
  SimSerial serial{board, clock};
  SimControls controls{board, serial, clock};
  BoardWaiter waiter{controls, clock};
  std::string slave;  // the pty's name

 private:
  bool hungUp() const;
  /// Takes what the pty's client wrote to the chip, and follows its
  /// coming and going.
  void servePty(double t);
  void toPty(const std::string& bytes);

  int master_ = -1;
  bool client_ = false;
  double next_look_ = 0;
  std::string pending_;            // for the pty's client, which has not taken it yet
  bool awaits_stop_ = false;       // go() or stop() asked, its stop not yet told
  std::vector<uint16_t> watched_;  // the first addresses of the watches set
};

}  // namespace eepgm::dap
