#pragma once
// A board that another program also talks to (eepgm's menu, eepgm-batch, a
// terminal), debugged over a session of its control channel: each request
// is one or more of the board's text commands, read back from the answers
// a person at `eepgm-board --ctl LINK session` reads; its stops come as
// `event stop`, the chip's bytes as `event sci`.
//
// The session's breakpoints and watches are set on the board by address,
// their conditions with every name written as its value, so that they mean
// the same whatever symbols the board itself has loaded.  A board that
// answers too late (the program serving it is busy) has that request
// refused and is asked again at the next; one whose session ends (it was
// closed, or its program ended) is lost: every later request is refused
// naming it.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dap/target.h"
#include "host/control_channel.h"

namespace eepgm::dap {

/// The registers and the CPU's state of the board's `regs` line.
struct RegsLine {
  Target::Registers registers;
  std::string run;  // "running", "stopped", "bootstrap" ...
};

class AttachedBoard : public Target {
 public:
  /// Opens a session with the board at `link` (an eepgm-board link, or
  /// "sim" for the built-in board of a running eepgm) and has it tell its
  /// stops and the chip's bytes; refuses with the reason.
  explicit AttachedBoard(const std::string& link);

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
  void terminate() override {}
  Stop lastStop() override;
  Happened poll() override;
  void addPollFds(std::vector<pollfd>& fds) const override;
  double nextEvent() override;
  double now() const override;
  std::string end() override;

 private:
  /// Sends `command` and returns the board's answer, taken or refused; a
  /// board that answers too late, or is lost, is thrown.
  ControlReply ask(const std::string& command);
  /// ask() for a command that must be taken: its answer's text; the
  /// board's refusal is thrown too.
  std::string command(const std::string& command);
  /// The answer of `regs`, taken apart.
  RegsLine regs();
  /// The board's stop, as `status` tells it; none while the CPU is not
  /// stopped.
  std::optional<Stop> stopNow();
  /// Notes the board lost for `why` (the first time), its session closed.
  void lost(std::string why);
  /// lost(), and refuses the request that found it so.
  [[noreturn]] void lose(const std::string& why);

  std::string link_;
  std::string socket_;  // its control socket
  ControlSession channel_;
  std::string lost_;           // "the board at LINK is lost: ...", once it is
  bool lost_told_ = false;     // poll() has said so
  bool late_ = false;          // the last command's answer did not come in time
  bool stop_pending_ = false;  // a stop whose status came late: asked again at the next poll
  std::map<uint16_t, std::string> breaks_;  // as set on the board, conditions resolved
  std::vector<uint16_t> watches_;           // the first addresses of the watches set
};

/// The parts of the board's answers that the attached session reads,
/// apart for tests: each refuses an answer it cannot take with the reason.
namespace answers {
/// The bytes of `mem`'s rows for `count` bytes from `first`.
std::string memBytes(std::string_view answer, uint16_t first, std::size_t count);
/// The calls of `backtrace`'s lines after the first, innermost first.
std::vector<Target::Call> backtraceCalls(std::string_view answer);
/// The registers of `io`'s lines.
std::vector<Target::IoRegister> ioRegisters(std::string_view answer);
/// The first line of `regs`.
RegsLine regsLine(std::string_view answer);
/// The stop of `status`'s "stop: " line; none without one.
std::optional<Target::Stop> statusStop(std::string_view answer);
}  // namespace answers

}  // namespace eepgm::dap
