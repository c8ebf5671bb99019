#pragma once
// The simulated board's debugger: breakpoints, a stop of the CPU that the
// board honours, and a trace of every instruction run.
//
// The board asks it before and after each instruction while watching() is
// true (a breakpoint set, the CPU stopped, or a trace on), so that a board
// without any of them runs at full speed.  Stopping the CPU is the board's
// business too: while stopped() its timer stands still, and the SCI's
// receiver goes on taking what the line brings (board.h).

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "board/cpu6805.h"
#include "board/disassembler.h"
#include "chip/memory_map.h"

namespace eepgm::board {

class Debugger {
 public:
  /// `peek` reads a cell without side effects (for the trace's disassembly).
  explicit Debugger(std::function<uint8_t(uint16_t)> peek) : peek_(std::move(peek)) {}
  ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  /// The largest trace file by default; the trace ends with a line that
  /// says so.
  static constexpr long kTraceLimit = 16L << 20;
  void setTraceLimit(long bytes) { trace_limit_ = bytes; }

  // ---- for the board's run loop ----------------------------------------

  /// True when the board must call stopsBefore(), before() and after().
  bool watching() const { return watching_; }
  /// True when the CPU must not run the instruction at `pc`: it is stopped,
  /// or has just reached a breakpoint (and is stopped from now on).
  bool stopsBefore(uint16_t pc);
  /// The instruction at `pc` is about to run (or an interrupt be taken).
  void before(uint16_t pc);
  /// It ran: `cycles` bus cycles, `interrupt` when the CPU took an
  /// interrupt in its place, `total` the bus cycles since reset.
  void after(int cycles, bool interrupt, const Cpu6805::Registers& regs, uint64_t total);
  /// The chip was reset: it runs again (breakpoints stay).
  void chipReset();

  // ---- for the commands -------------------------------------------------

  bool stopped() const { return stopped_; }
  /// Stops the CPU before its next instruction.
  void stop();
  /// Lets the CPU run; the instruction at `pc` runs even when it is a
  /// breakpoint.
  void resume(uint16_t pc);
  bool isBreakpoint(uint16_t address) const { return breaks_[address & chip::kAddressMask]; }
  /// Sets or clears a breakpoint; false when it was already so.
  bool setBreakpoint(uint16_t address, bool on);
  /// The breakpoints in address order, as "$0080 $0085", or "".
  std::string breakpoints() const;
  /// Starts a trace into `path` (emptied first), a regular file; false
  /// with the reason at once for anything else (a FIFO, a device).
  bool traceOn(const std::string& path, std::string& why);
  void traceOff();
  bool tracing() const { return trace_ != nullptr; }

  // ---- for the board's clients (the control channel's events) ----------

  /// The most stops kept until they are taken; older ones are dropped.
  static constexpr std::size_t kMaxStopNotes = 16;
  /// The CPU came to a stop (a breakpoint reached, the end of a step, a
  /// stop asked for).  `words` is what a client is told of it; "" for a
  /// stop that the registers tell, in the words of the stop's answer.
  void noteStop(std::string words = {});
  /// The stops noted since the last call, oldest first.
  std::vector<std::string> takeStops();

 private:
  void update() { watching_ = stopped_ || trace_ != nullptr || breaks_.any(); }

  std::function<uint8_t(uint16_t)> peek_;
  std::bitset<chip::kAddressSpace> breaks_;
  bool watching_ = false;
  bool stopped_ = false;
  int pass_ = -1;  // the address whose breakpoint the next instruction passes
  std::FILE* trace_ = nullptr;
  long trace_size_ = 0;
  long trace_limit_ = kTraceLimit;
  Instruction next_;  // what before() saw
  std::vector<std::string> stop_notes_;
};

/// One line of the CPU's registers:
/// "PC=0080 A=01 X=00 SP=00FF CC=E0 H=0 I=0 N=0 Z=0 C=0"
std::string registerText(const Cpu6805::Registers& regs);

}  // namespace eepgm::board
