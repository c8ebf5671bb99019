#pragma once
// The simulated board's debugger: breakpoints (on a condition too), watches
// on memory, runs to a goal (over a call, out of one, to an address), the
// call stack, the program's symbols, a stop of the CPU that the board
// honours, and a trace of the instructions run.
//
// The board asks it before and after each instruction while watching() is
// true (a breakpoint or a watch set, a goal to run to, the CPU stopped, or a
// trace on), and tells it of every read and write the CPU makes while
// watchesMemory() is true, so that a board without any of them runs at full
// speed.  The call stack costs only the calls: the core reports each JSR,
// BSR, SWI and interrupt and each RTS and RTI (cpu6805.h).  Stopping the
// CPU is the board's business too: while stopped() its timer stands still,
// and the SCI's receiver goes on taking what the line brings (board.h).
//
// Every stop is kept with its reason, as a line a person reads ("break at
// 080F (wait, demo.asm:25)") and as values a program reads (lastStop()).

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/cpu6805.h"
#include "board/disassembler.h"
#include "board/symbols.h"
#include "chip/memory_map.h"

namespace eepgm::board {

/// A breakpoint's condition: comparisons of a register (A X SP PC CC), a
/// flag (H I N Z C) or a memory byte ([ADDR]) with a value, joined by &&.
class Condition {
 public:
  /// Parses "X == 3 && [count] >= $10".  Values and addresses are hex, as
  /// everywhere on the board, or names of `symbols`.  Empty, with the
  /// reason in `why`, for anything else.
  static std::optional<Condition> parse(std::string_view text, const Symbols& symbols,
                                        std::string& why);
  bool holds(const Cpu6805::Registers& regs, const std::function<uint8_t(uint16_t)>& peek) const;
  /// As written, its words one blank apart: "X == 3 && [0080] >= 10".
  const std::string& text() const { return text_; }
  /// With every name written as its value, in hex: "X == $03 && [$0080] >=
  /// $10", which means the same whatever symbols parse it.
  std::string plainText() const;

 private:
  enum class Operand : uint8_t { kA, kX, kSp, kPc, kCc, kFlag, kMemory };
  enum class Compare : uint8_t { kEq, kNe, kLt, kGt, kLe, kGe };
  struct Term {
    Operand what;
    uint16_t where;  // the flag's bit or the memory byte's address
    Compare how;
    unsigned value;
  };
  std::vector<Term> terms_;
  std::string text_;
};

class Debugger {
 public:
  /// `peek` reads a cell without side effects (for the trace's disassembly,
  /// a condition's memory byte and the call stack's instructions).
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
  /// True when the CPU must not run the instruction at `regs.pc`: it is
  /// stopped, or has just reached a breakpoint or its goal (and is stopped
  /// from now on).
  bool stopsBefore(const Cpu6805::Registers& regs);
  /// The instruction at `pc` is about to run (or an interrupt be taken).
  void before(uint16_t pc);
  /// It ran: `cycles` bus cycles, `interrupt` when the CPU took an
  /// interrupt in its place, `total` the bus cycles since reset.  A watch
  /// it met stops the CPU now.
  void after(int cycles, bool interrupt, const Cpu6805::Registers& regs, uint64_t total);
  /// True when the board must pass every read and write the CPU makes to
  /// access().
  bool watchesMemory() const { return watch_memory_; }
  /// True when the board must run every turn of a loop that polls, rather
  /// than skip its time: a trace shows each, and a watch may see each look.
  bool seesEveryTurn() const { return sees_every_turn_; }
  /// True when the trace is folding a loop of the one instruction at `pc`
  /// (a poll of a register that branches to itself) and no watch looks at
  /// memory: the board may then skip its turns, as it does untraced, and
  /// count them with skippedRounds().
  bool foldsLoopAt(uint16_t pc) const {
    return !watch_memory_ && loop_.size() == 1 && loop_at_ == 0 &&
           loop_[0].pc == (pc & chip::kAddressMask);
  }
  /// `n` more turns of the loop being folded ran untraced.
  void skippedRounds(uint64_t n) { loop_rounds_ += static_cast<long>(n); }
  void access(uint16_t address, uint8_t value, bool write) {
    address &= chip::kAddressMask;
    if ((write ? watch_w_ : watch_r_)[address]) noteAccess(address, value, write);
  }
  /// The CPU went into a routine or returned from one (Bus::called,
  /// Bus::returned).
  void called(uint16_t from, uint16_t to, uint8_t sp, bool interrupt);
  void returned(uint8_t sp);
  /// The chip was reset, or the bootstrap ROM started a program: it runs
  /// again, with no call stack (breakpoints and watches stay).
  void chipReset();

  // ---- for the commands -------------------------------------------------

  /// The program's labels and lines, for addresses and for where the CPU is.
  Symbols& symbols() { return symbols_; }
  const Symbols& symbols() const { return symbols_; }

  /// Why the CPU last stopped, and where.
  struct Stop {
    enum class Why : uint8_t { kNone, kStop, kBreak, kWatch, kStep, kNext, kFinish, kUntil };
    Why why = Why::kNone;
    uint16_t pc = 0;  // where it stopped
    // A watch's access: the instruction at `by` read or wrote `value` at
    // `address`.
    uint16_t address = 0;
    uint8_t value = 0;
    bool write = false;
    uint16_t by = 0;
    /// "break at 080F (wait, demo.asm:25)", "watch $0011 write $48 by
    /// PC=0812 (wait+3, demo.asm:26), stopped at 0814 (wait+5, demo.asm:27)"
    std::string text;
  };
  bool stopped() const { return stopped_; }
  const Stop& lastStop() const { return stop_; }
  /// Stops the CPU (at `pc`) for `why`, dropping any goal.
  void stop(Stop::Why why, uint16_t pc);
  /// Lets the CPU run; the instruction at `pc` runs even when it is a
  /// breakpoint.
  void resume(uint16_t pc);
  /// Lets it run until it is back at `return_to` with no more calls open
  /// than now (over a JSR, BSR or SWI at `pc`).
  void runOver(uint16_t pc, uint16_t return_to);
  /// Lets it run until the innermost call open now has returned; false
  /// when none is.
  bool runOut(uint16_t pc);
  /// Lets it run until it reaches `target`.
  void runUntil(uint16_t pc, uint16_t target);

  bool isBreakpoint(uint16_t address) const { return breaks_[address & chip::kAddressMask]; }
  /// True when a breakpoint at `regs.pc` stops the CPU (its condition
  /// holds).
  bool breaksAt(const Cpu6805::Registers& regs) const;
  /// Sets or clears a breakpoint (with `condition`, or none); false when it
  /// was already so.
  bool setBreakpoint(uint16_t address, bool on, std::optional<Condition> condition = {});
  struct Breakpoint {
    uint16_t address;
    std::string condition;  // its text, or ""
  };
  std::vector<Breakpoint> breakpointList() const;
  /// The breakpoints in address order, a line each: "$080F wait if X == 3".
  std::string breakpoints() const;

  enum Access : uint8_t { kRead = 1, kWrite = 2 };
  struct Watch {
    uint16_t first, last;
    uint8_t access;  // kRead, kWrite or both
  };
  /// Watches first to last (a watch starting at `first` is replaced).
  void setWatch(Watch watch);
  /// Removes the watch that starts at or covers `address`; false when none
  /// does.
  bool removeWatch(uint16_t address);
  const std::vector<Watch>& watches() const { return watches_; }
  /// A line each: "$0011 w", "$0100-$01FF rw".
  std::string watchList() const;

  /// A call open on the CPU's stack, innermost last in frames().
  struct Frame {
    bool interrupt;  // SWI or an interrupt: five bytes; else JSR/BSR: two
    uint16_t from;   // the call's address (an interrupt's: where it came in)
    uint16_t to;     // the routine's start
    uint8_t sp;      // SP before the call
  };
  const std::vector<Frame>& frames() const { return frames_; }
  /// "PC=0814 wait+5 (demo.asm:27)" and a line for each call open, the
  /// innermost first.
  std::string backtrace(uint16_t pc) const;

  /// "0814 (wait+5, demo.asm:27)", or "0814" with no symbol near it.
  std::string at(uint16_t address) const;
  /// "  at wait+5 (demo.asm:27)" to end a line of registers, or "".
  std::string whereSuffix(uint16_t address) const;

  /// Starts a trace into `path` (emptied first), a regular file; false
  /// with the reason at once for anything else (a FIFO, a device).
  bool traceOn(const std::string& path, std::string& why);
  void traceOff();
  bool tracing() const { return trace_ != nullptr; }
  /// Traces only the instructions from `first` to `last` (the whole map:
  /// every one).
  void setTraceRange(uint16_t first, uint16_t last) {
    trace_first_ = first;
    trace_last_ = last;
  }
  /// The longest loop, in instructions, that a trace folds into one line.
  static constexpr std::size_t kMaxLoop = 16;

  // ---- for the board's clients (the control channel's events) ----------

  /// The most stops kept until they are taken; older ones are dropped.
  static constexpr std::size_t kMaxStopNotes = 16;
  /// A stop a client is told of besides the CPU's own (each stop() is told
  /// by itself).  `words` is what the client is told; "" for a stop that
  /// the registers tell, in the words of the stop's answer.
  void noteStop(std::string words = {});
  /// The stops since the last call, oldest first.
  std::vector<std::string> takeStops();

 private:
  enum class Goal : uint8_t { kNone, kOver, kOut, kUntil };
  void update() {
    watch_memory_ = !watches_.empty();
    sees_every_turn_ = watch_memory_ || trace_ != nullptr;
    watching_ =
        stopped_ || trace_ != nullptr || breaks_.any() || goal_ != Goal::kNone || watch_memory_;
  }
  void noteAccess(uint16_t address, uint8_t value, bool write);
  void rebuildWatchMaps();
  void setGoal(Goal goal, uint16_t pc, uint16_t target);

  struct TraceEntry {
    uint16_t pc;
    bool interrupt;
    Cpu6805::Registers regs;
    std::string line;
  };
  static bool sameTurn(const TraceEntry& a, const TraceEntry& b);
  void traceEntry(TraceEntry entry);
  void foldEntry(TraceEntry entry);
  void endLoop();
  void flushTrace();
  void writeTrace(const std::string& line);

  // Read for every instruction and every access the CPU makes: first.
  bool watching_ = false;
  bool watch_memory_ = false;
  bool sees_every_turn_ = false;
  std::function<uint8_t(uint16_t)> peek_;
  Symbols symbols_;
  std::bitset<chip::kAddressSpace> breaks_;
  std::map<uint16_t, Condition> conditions_;
  bool stopped_ = false;
  int pass_ = -1;  // the address whose breakpoint the next instruction passes
  Stop stop_;

  Goal goal_ = Goal::kNone;
  uint16_t goal_pc_ = 0;
  std::size_t goal_depth_ = 0;

  std::vector<Watch> watches_;
  std::bitset<chip::kAddressSpace> watch_r_, watch_w_;
  uint16_t pc_ = 0;         // the instruction before() saw
  uint16_t pc_length_ = 1;  // its length: the CPU's fetches of it are no reads
  bool hit_ = false;        // it met a watch: stop_'s access fields say how

  std::vector<Frame> frames_;

  std::FILE* trace_ = nullptr;
  long trace_size_ = 0;
  long trace_limit_ = kTraceLimit;
  uint16_t trace_first_ = 0;
  uint16_t trace_last_ = chip::kAddressMask;
  bool traced_ = false;  // before() saw an instruction in the range
  Instruction next_;     // what before() saw
  // Lines held back, so that a loop's second round can still be folded.
  std::deque<TraceEntry> held_;
  std::vector<TraceEntry> loop_;  // the loop being folded, one round
  std::size_t loop_at_ = 0;       // how far into the next round it is
  long loop_rounds_ = 0;          // rounds folded
  std::vector<std::string> stop_notes_;
  bool stop_pending_ = false;  // a stop() not yet taken
};

/// One line of the CPU's registers:
/// "PC=0080 A=01 X=00 SP=00FF CC=E0 H=0 I=0 N=0 Z=0 C=0"
std::string registerText(const Cpu6805::Registers& regs);

}  // namespace eepgm::board
