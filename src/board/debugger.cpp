/*
 * Decides before each instruction whether a run of the CPU core stops, and keeps the breakpoints,
 * conditions, watches, call frames and instruction trace behind that choice. For one instruction
 * the calls go stopsBefore(), before(), noteAccess() for its accesses, then after(): before()
 * leaves the address, length and trace text that the later two read. A stop passes through stop(),
 * which ends the current goal, words the reason and leaves it pending until takeStops() hands it
 * over. called() and returned() keep the frames whose count tells runOver() and runOut() how deep
 * the program is. Addresses are masked with chip::kAddressMask before they are compared or used as
 * an index.
 */
#include "board/debugger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "board/opcodes.h"
#include "chip/regular_file.h"

namespace eepgm::board {

std::string registerText(const Cpu6805::Registers& r) {
  // The top three CC bits are shown as ones whatever r.ccr holds: a ccr of $12 prints as CC=F2 H=1
  // I=0 N=0 Z=1 C=0.
  const unsigned cc = r.ccr | 0xE0u;
  char buf[80];
  std::snprintf(buf, sizeof buf, "PC=%04X A=%02X X=%02X SP=%04X CC=%02X H=%u I=%u N=%u Z=%u C=%u",
                r.pc, r.a, r.x, r.sp, cc, cc >> 4 & 1, cc >> 3 & 1, cc >> 2 & 1, cc >> 1 & 1,
                cc & 1);
  return buf;
}

namespace {

// digits is a least width, not a cut: $1F with 4 gives 001F, and a larger value would print
// longer. The buffer has room for seven digits.
std::string hex(unsigned v, int digits) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// The label part of a place: "wait+3" of "wait+3 (demo.asm:26)".
std::string labelPart(const std::string& where) {
  const std::size_t paren = where.find(" (");
  return paren == std::string::npos ? where : where.substr(0, paren);
}

}  // namespace

// ---- conditions -------------------------------------------------------------

std::optional<Condition> Condition::parse(std::string_view text, const Symbols& symbols,
                                          std::string& why) {
  // Words, operators and [ADDR], with or without blanks between them.
  std::vector<std::string> tokens;
  // Each branch moves i on by at least one character, so the loop ends. "A==$10&&[count]!=0" gives
  // A, ==, $10, &&, [count], != and 0. A run of operator characters stays one token, so an
  // operator written without its operand is refused further down.
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '[') {
      const std::size_t close = text.find(']', i);
      if (close == std::string_view::npos) {
        why = "a [ without its ]";
        return {};
      }
      // The brackets stay on the token: they mark it as a memory operand below, and blanks between
      // them do not split it.
      tokens.emplace_back(text.substr(i, close + 1 - i));
      i = close + 1;
    } else if (std::strchr("=!<>&", c) != nullptr) {
      std::size_t j = i;
      while (j < text.size() && std::strchr("=!<>&", text[j]) != nullptr) ++j;
      tokens.emplace_back(text.substr(i, j - i));
      i = j;
    } else {
      std::size_t j = i;
      while (j < text.size() && std::strchr(" \t[=!<>&", text[j]) == nullptr) ++j;
      tokens.emplace_back(text.substr(i, j - i));
      i = j;
    }
  }
  Condition cond;
  static constexpr std::pair<std::string_view, Compare> kCompares[] = {
      {"==", Compare::kEq}, {"!=", Compare::kNe}, {"<", Compare::kLt},
      {">", Compare::kGt},  {"<=", Compare::kLe}, {">=", Compare::kGe}};
  // Three tokens make a comparison and the fourth must be &&, hence the step of 4. Empty text
  // fails at once (3 > 0), and so does a trailing &&: with 4 tokens the second round needs 7.
  for (std::size_t i = 0;; i += 4) {
    if (i + 3 > tokens.size()) {
      why = "a condition is REG|FLAG|[ADDR] ==|!=|<|>|<=|>= VALUE, joined by &&";
      return {};
    }
    Term t{};
    std::string reg = tokens[i];
    // Only this copy is upper-cased, to match register and flag names in either case. The symbol
    // lookups take tokens[i] and tokens[i + 2] as typed.
    for (char& ch : reg) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    unsigned max = 0xFF;
    if (reg.starts_with("[")) {
      const Symbols::Resolved r =
          symbols.resolve(reg.size() > 2 ? tokens[i].substr(1, reg.size() - 2) : "", false);
      if (!r.address) {
        why = r.error;
        return {};
      }
      t.what = Operand::kMemory;
      t.where = *r.address;
    } else if (reg == "A" || reg == "X" || reg == "SP" || reg == "PC" || reg == "CC") {
      t.what = reg == "A"    ? Operand::kA
               : reg == "X"  ? Operand::kX
               : reg == "SP" ? Operand::kSp
               : reg == "PC" ? Operand::kPc
                             : Operand::kCc;
      if (reg == "PC") max = chip::kAddressMask;
    } else if (reg.size() == 1 && std::strchr("HINZC", reg[0]) != nullptr) {
      t.what = Operand::kFlag;
      // For a flag, where holds its CC bit mask and not an address; holds() and plainText() read
      // it by the kind of operand.
      t.where = reg == "H"   ? Cpu6805::kH
                : reg == "I" ? Cpu6805::kI
                : reg == "N" ? Cpu6805::kN
                : reg == "Z" ? Cpu6805::kZ
                             : Cpu6805::kC;
      max = 1;
    } else {
      why = "no register, flag or [ADDR]: " + tokens[i];
      return {};
    }
    const auto how = std::ranges::find(kCompares, std::string_view(tokens[i + 1]),
                                       &std::pair<std::string_view, Compare>::first);
    if (how == std::end(kCompares)) {
      why = "no comparison: " + tokens[i + 1] + " (==, !=, <, >, <=, >=)";
      return {};
    }
    t.how = how->second;
    const Symbols::Resolved v = symbols.resolve(tokens[i + 2], false);
    // A value the operand could never reach is refused here and not left to a condition that
    // silently never holds: "A == $100" and "C == 2" both fail. The limit is $FF for memory, A, X,
    // SP and CC, 1 for a flag and the address mask for PC.
    if (!v.address || *v.address > max) {
      why = v.address ? tokens[i + 2] + " is more than " + reg + " holds" : v.error;
      return {};
    }
    t.value = *v.address;
    cond.terms_.push_back(t);
    if (!cond.text_.empty()) cond.text_ += " && ";
    // text_ keeps the words as typed, symbols included, with single blanks between them;
    // plainText() gives the same condition in numbers.
    cond.text_ += tokens[i] + " " + tokens[i + 1] + " " + tokens[i + 2];
    if (i + 3 == tokens.size()) break;
    if (tokens[i + 3] != "&&") {
      why = "comparisons are joined by &&, not " + tokens[i + 3];
      return {};
    }
  }
  return cond;
}

// Rebuilds the text from the resolved terms, so it can be read without the symbols: with count at
// $0080, "[count]>=5" becomes "[$0080] >= $05". kOperands and kCompares are indexed by enumerator
// value, so their order must follow Operand and Compare.
std::string Condition::plainText() const {
  static constexpr const char* kOperands[] = {"A", "X", "SP", "PC", "CC"};
  static constexpr const char* kCompares[] = {"==", "!=", "<", ">", "<=", ">="};
  static constexpr std::pair<uint8_t, const char*> kFlags[] = {{Cpu6805::kH, "H"},
                                                               {Cpu6805::kI, "I"},
                                                               {Cpu6805::kN, "N"},
                                                               {Cpu6805::kZ, "Z"},
                                                               {Cpu6805::kC, "C"}};
  std::string out;
  for (const Term& t : terms_) {
    if (!out.empty()) out += " && ";
    if (t.what == Operand::kMemory) {
      out += "[$" + hex(t.where, 4) + "]";
    } else if (t.what == Operand::kFlag) {
      for (const auto& [bit, name] : kFlags)
        if (t.where == bit) out += name;
    } else {
      out += kOperands[static_cast<int>(t.what)];
    }
    out += std::string(" ") + kCompares[static_cast<int>(t.how)] + " $" +
           hex(t.value, t.value > 0xFF ? 4 : 2);
  }
  return out;
}

// The terms are joined by "and": the first false one ends the test, and memory named in later
// terms is not peeked. A condition without terms holds.
bool Condition::holds(const Cpu6805::Registers& regs,
                      const std::function<uint8_t(uint16_t)>& peek) const {
  for (const Term& t : terms_) {
    unsigned v = 0;
    switch (t.what) {
      case Operand::kA:
        v = regs.a;
        break;
      case Operand::kX:
        v = regs.x;
        break;
      case Operand::kSp:
        v = regs.sp;
        break;
      case Operand::kPc:
        v = regs.pc & chip::kAddressMask;
        break;
      case Operand::kCc:
        // CC is compared as registerText() prints it, with the top three bits set, so a condition
        // must say "CC == $F2" where ccr is $12.
        v = regs.ccr | 0xE0u;
        break;
      case Operand::kFlag:
        v = (regs.ccr & t.where) != 0;
        break;
      case Operand::kMemory:
        v = peek(t.where);
        break;
    }
    bool ok = false;
    switch (t.how) {
      case Compare::kEq:
        ok = v == t.value;
        break;
      case Compare::kNe:
        ok = v != t.value;
        break;
      case Compare::kLt:
        ok = v < t.value;
        break;
      case Compare::kGt:
        ok = v > t.value;
        break;
      case Compare::kLe:
        ok = v <= t.value;
        break;
      case Compare::kGe:
        ok = v >= t.value;
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// ---- the run loop's side ------------------------------------------------------

Debugger::~Debugger() { traceOff(); }

// Once stopped, this answers true until a resume or a reset clears stopped_. Goals are looked at
// before breakpoints, so a goal reached on a breakpoint is told as the goal; a goal not yet
// reached still lets breakpoints stop the run.
bool Debugger::stopsBefore(const Cpu6805::Registers& regs) {
  if (stopped_) return true;
  const uint16_t pc = regs.pc & chip::kAddressMask;
  // pass_ is the address a resume starts from, or -1. Without it, a breakpoint on the current
  // instruction would stop the run again before anything ran. It is good for one look only: when a
  // loop comes back to that address, the breakpoint stops it.
  const bool passes = pass_ == pc;
  pass_ = -1;
  if (passes) return false;
  switch (goal_) {
    case Goal::kNone:
      break;
    case Goal::kOver:
      // The depth keeps a recursive routine from stopping too early: with a goal set at depth 2,
      // an inner call passing the same return address at depth 3 runs on.
      if (pc == goal_pc_ && frames_.size() <= goal_depth_) {
        stop(Stop::Why::kNext, pc);
        return true;
      }
      break;
    case Goal::kOut:
      // The frame that was innermost when the goal was set must be gone: set at depth 3, the goal
      // is reached at the first instruction with 2 frames left.
      if (frames_.size() < goal_depth_) {
        stop(Stop::Why::kFinish, pc);
        return true;
      }
      break;
    case Goal::kUntil:
      if (pc == goal_pc_) {
        stop(Stop::Why::kUntil, pc);
        return true;
      }
      break;
  }
  if (!breaksAt(regs)) return false;
  stop(Stop::Why::kBreak, pc);
  return true;
}

// An address with no entry in conditions_ breaks unconditionally.
bool Debugger::breaksAt(const Cpu6805::Registers& regs) const {
  const uint16_t pc = regs.pc & chip::kAddressMask;
  if (!breaks_[pc]) return false;
  const auto c = conditions_.find(pc);
  return c == conditions_.end() || c->second.holds(regs, peek_);
}

void Debugger::before(uint16_t pc) {
  pc_ = pc & chip::kAddressMask;
  // The length serves only noteAccess(), so the opcode is not looked up while nothing is watched.
  if (!watches_.empty()) pc_length_ = kOpcodes[peek_(pc_)].bytes;
  traced_ = trace_ != nullptr && pc_ >= trace_first_ && pc_ <= trace_last_;
  // The text is made before the instruction runs, because an instruction may overwrite its own
  // bytes.
  if (traced_) next_ = disassemble(pc, peek_);
}

// The distance from pc_ is taken in 16 bits, so one comparison covers both ends. For a 3-byte
// instruction at $0200, reads of $0200-$0202 give 0 to 2 and are skipped, while $01FF gives $FFFF
// and counts. Writes to those same bytes are still noted.
void Debugger::noteAccess(uint16_t address, uint8_t value, bool write) {
  // The CPU fetching the instruction's own bytes reads no data.
  if (!write && static_cast<uint16_t>(address - pc_) < pc_length_) return;
  if (hit_) return;  // the first access an instruction makes is the one told
  hit_ = true;
  stop_.address = address;
  stop_.value = value;
  stop_.write = write;
  stop_.by = pc_;
}

// The trace line goes in before the watch is handled, because stop() flushes the trace and the
// line of the stopping instruction must be part of it.
void Debugger::after(int cycles, bool interrupt, const Cpu6805::Registers& regs, uint64_t total) {
  if (traced_) {
    std::string what;
    if (interrupt) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "      interrupt to $%04X", regs.pc);
      what = buf;
    } else {
      what = next_.line();
    }
    char tail[48];
    std::snprintf(tail, sizeof tail, " [%2d]  ", cycles);
    // Short texts are padded to 34 columns so that cycles and registers line up; longer ones are
    // not cut.
    if (what.size() < 34) what.resize(34, ' ');
    traceEntry({pc_, interrupt, regs,
                what + tail + registerText(regs) + " cycles=" + std::to_string(total) + "\n"});
    traced_ = false;
  }
  if (hit_) {
    hit_ = false;
    // stop() replaces stop_ with an empty one, so the access noted there is copied out first and
    // put back afterwards. by is the instruction that made the access, pc the one the run now
    // stands before.
    const Stop access = stop_;
    stop(Stop::Why::kWatch, regs.pc & chip::kAddressMask);
    stop_.address = access.address;
    stop_.value = access.value;
    stop_.write = access.write;
    stop_.by = access.by;
    stop_.text = "watch $" + hex(access.address, 4) + (access.write ? " write $" : " read $") +
                 hex(access.value, 2) + " by PC=" + at(access.by) + ", stopped at " + at(stop_.pc);
  }
}

void Debugger::called(uint16_t from, uint16_t to, uint8_t sp, bool interrupt) {
  // The stack holds at most 32 calls: older frames than that were
  // overwritten.
  constexpr std::size_t kMostFrames = 32;
  if (frames_.size() == kMostFrames) frames_.erase(frames_.begin());
  frames_.push_back({interrupt, static_cast<uint16_t>(from & chip::kAddressMask),
                     static_cast<uint16_t>(to & chip::kAddressMask), sp});
}

// Comparing instead of matching one frame also clears calls that never returned by themselves:
// with frames at $FD and $FB, a return that leaves the pointer at $FD drops both.
void Debugger::returned(uint8_t sp) {
  // Every call whose frame lay at or above the stack pointer now has
  // returned (the stack grows down).
  while (!frames_.empty() && frames_.back().sp <= sp) frames_.pop_back();
}

// Breakpoints, conditions, watches and the trace outlive a reset, and so does a stop not yet told.
// The frames go, since the calls they describe will not return.
void Debugger::chipReset() {
  stopped_ = false;
  pass_ = -1;
  goal_ = Goal::kNone;
  hit_ = false;
  frames_.clear();
  update();
}

// ---- the commands' side -------------------------------------------------------

std::string Debugger::at(uint16_t address) const {
  std::string where = symbols_.where(address);
  std::string out = hex(address, 4);
  if (where.empty()) return out;
  // "wait+3 (demo.asm:26)" as "(wait+3, demo.asm:26)"
  const std::size_t paren = where.find(" (");
  // The 3 stands for the blank and the two brackets: in "wait+3 (demo.asm:26)", 20 long with paren
  // at 6, the 11 characters from 8 on are "demo.asm:26".
  if (paren != std::string::npos)
    where = where.substr(0, paren) + ", " + where.substr(paren + 2, where.size() - paren - 3);
  return out + " (" + where + ")";
}

std::string Debugger::whereSuffix(uint16_t address) const {
  const std::string where = symbols_.where(address);
  return where.empty() ? "" : "  at " + where;
}

// Any stop ends the goal, so a breakpoint met during a runOver() cancels it. kWords is indexed by
// Why and must keep its order. The trace is flushed so that the file is complete up to the stop.
void Debugger::stop(Stop::Why why, uint16_t pc) {
  stopped_ = true;
  goal_ = Goal::kNone;
  stop_ = Stop{};
  stop_.why = why;
  stop_.pc = pc & chip::kAddressMask;
  static constexpr const char* kWords[] = {"",     "stop", "break",  "watch",
                                           "step", "next", "finish", "until"};
  stop_.text = std::string(kWords[static_cast<int>(why)]) + " at " + at(stop_.pc);
  if (why == Stop::Why::kBreak) {
    const auto c = conditions_.find(stop_.pc);
    if (c != conditions_.end()) stop_.text += " if " + c->second.text();
  }
  stop_pending_ = true;
  flushTrace();
  update();
}

void Debugger::noteStop(std::string words) {
  // When the list is full the oldest note gives way, so stops that nobody collects cannot pile up.
  if (stop_notes_.size() >= kMaxStopNotes) stop_notes_.erase(stop_notes_.begin());
  stop_notes_.push_back(std::move(words));
}

std::vector<std::string> Debugger::takeStops() {
  // The last stop, if not yet told: a watch in its own words (what was read
  // or written, and by which instruction), any other as the registers tell
  // it.  Stops that came between two looks are told as the last of them.
  if (stop_pending_) {
    stop_pending_ = false;
    noteStop(stop_.why == Stop::Why::kWatch ? stop_.text : std::string());
  }
  // The exchange leaves the list empty, so each note is handed out once. An empty string in it
  // means a stop to be told from the registers.
  return std::exchange(stop_notes_, {});
}

void Debugger::resume(uint16_t pc) { setGoal(Goal::kNone, pc, 0); }

void Debugger::runOver(uint16_t pc, uint16_t return_to) { setGoal(Goal::kOver, pc, return_to); }

// With no frame known there is nothing to return from: it answers false and leaves the run stopped
// as it was.
bool Debugger::runOut(uint16_t pc) {
  if (frames_.empty()) return false;
  setGoal(Goal::kOut, pc, 0);
  return true;
}

void Debugger::runUntil(uint16_t pc, uint16_t target) { setGoal(Goal::kUntil, pc, target); }

// The depth is taken now, before the program moves, as stopsBefore() measures against it. Since
// pass_ covers pc, a runUntil() whose target is the current address stops only when the program
// comes round to it again.
void Debugger::setGoal(Goal goal, uint16_t pc, uint16_t target) {
  stopped_ = false;
  pass_ = pc & chip::kAddressMask;
  goal_ = goal;
  goal_pc_ = target & chip::kAddressMask;
  goal_depth_ = frames_.size();
  update();
}

bool Debugger::setBreakpoint(uint16_t address, bool on, std::optional<Condition> condition) {
  address &= chip::kAddressMask;
  // Looked up before the map changes, since the result depends on whether a condition was there.
  const bool had_condition = conditions_.contains(address);
  if (on && condition) {
    conditions_.insert_or_assign(address, std::move(*condition));
  } else {
    conditions_.erase(address);
  }
  // Setting a plain breakpoint twice reports no change, but setting one with a condition always
  // does, even with the same text. The optional still counts as filled after its content was moved
  // out.
  const bool changed = breaks_[address] != on || (on && (had_condition || condition));
  breaks_[address] = on;
  update();
  return changed;
}

std::vector<Debugger::Breakpoint> Debugger::breakpointList() const {
  std::vector<Breakpoint> out;
  for (std::size_t a = 0; a < breaks_.size(); ++a) {
    if (!breaks_[a]) continue;
    const auto c = conditions_.find(static_cast<uint16_t>(a));
    out.push_back({static_cast<uint16_t>(a), c == conditions_.end() ? "" : c->second.text()});
  }
  return out;
}

std::string Debugger::breakpoints() const {
  std::string out;
  for (const Breakpoint& b : breakpointList()) {
    out += "$" + hex(b.address, 4);
    const std::string where = symbols_.where(b.address);
    if (!where.empty()) out += " " + where;
    if (!b.condition.empty()) out += " if " + b.condition;
    out += "\n";
  }
  return out;
}

void Debugger::setWatch(Watch watch) {
  watch.first &= chip::kAddressMask;
  watch.last &= chip::kAddressMask;
  // A watch is known by its first address: a new one with the same start replaces the old. Ranges
  // with different starts may overlap.
  std::erase_if(watches_, [&](const Watch& w) { return w.first == watch.first; });
  watches_.push_back(watch);
  std::ranges::sort(watches_, {}, &Watch::first);
  rebuildWatchMaps();
}

bool Debugger::removeWatch(uint16_t address) {
  address &= chip::kAddressMask;
  // An exact start wins over a range that merely covers the address. With $80-$9F and $90 watched,
  // removing $90 takes the second; removing $95 takes the first.
  auto w = std::ranges::find(watches_, address, &Watch::first);
  if (w == watches_.end())
    w = std::ranges::find_if(
        watches_, [&](const Watch& x) { return x.first <= address && address <= x.last; });
  if (w == watches_.end()) return false;
  watches_.erase(w);
  rebuildWatchMaps();
  return true;
}

// Both maps are built anew from the list, because overlapping watches share bits: clearing those
// of a removed watch would blind another one over the same addresses.
void Debugger::rebuildWatchMaps() {
  watch_r_.reset();
  watch_w_.reset();
  for (const Watch& w : watches_) {
    for (unsigned a = w.first; a <= w.last; ++a) {
      if (w.access & kRead) watch_r_[a] = true;
      if (w.access & kWrite) watch_w_[a] = true;
    }
  }
  hit_ = false;
  update();
}

std::string Debugger::watchList() const {
  std::string out;
  for (const Watch& w : watches_) {
    out += "$" + hex(w.first, 4);
    if (w.last != w.first) out += "-$" + hex(w.last, 4);
    out += w.access == (kRead | kWrite) ? " rw" : w.access == kRead ? " r" : " w";
    const std::string label = labelPart(symbols_.where(w.first));
    if (!label.empty()) out += " " + label;
    out += "\n";
  }
  return out;
}

std::string Debugger::backtrace(uint16_t pc) const {
  std::string out = "PC=" + at(pc) + "\n";
  // Innermost call first, the reverse of the order in which called() added them.
  for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) {
    const std::string routine = labelPart(symbols_.where(f->to));
    out += f->interrupt ? "  interrupt" : "  call";
    out += " to " + (routine.empty() ? hex(f->to, 4) : hex(f->to, 4) + " (" + routine + ")");
    out += " from " + at(f->from) + "\n";
  }
  return out;
}

// ---- the trace ----------------------------------------------------------------

bool Debugger::traceOn(const std::string& path, std::string& why) {
  // Never a FIFO or a device: its open or its writes would hold the board,
  // and a program serving the board with it, for as long as no reader took
  // the trace.
  chip::OpenFailure failure;
  const int fd = chip::openRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, failure);
  if (fd < 0) {
    why = "cannot write " + path + ": " + failure.reason;
    return false;
  }
  std::FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    // The reason is read before close(), which may change errno. The descriptor is closed here
    // because no stream took it over.
    why = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // The running trace ends only once the new file is open, so a failed open leaves it going.
  traceOff();
  trace_ = f;
  trace_size_ = 0;
  update();
  return true;
}

void Debugger::traceOff() {
  flushTrace();
  // Tested again because the flush itself may reach the size limit and close the file.
  if (trace_ != nullptr) std::fclose(trace_);
  trace_ = nullptr;
  traced_ = false;
  update();
}

// The text of the line is not compared: it carries the running cycle total, which differs in every
// round. A loop that counts in a register is not folded, one that only waits is.
bool Debugger::sameTurn(const TraceEntry& a, const TraceEntry& b) {
  return a.pc == b.pc && a.interrupt == b.interrupt && a.regs.a == b.regs.a &&
         a.regs.x == b.regs.x && a.regs.sp == b.regs.sp && a.regs.pc == b.regs.pc &&
         a.regs.ccr == b.regs.ccr;
}

void Debugger::traceEntry(TraceEntry entry) {
  foldEntry(std::move(entry));
  // A trace that reached its limit holds nothing back.
  if (trace_ == nullptr) {
    held_.clear();
    loop_.clear();
  }
}

// While loop_ is filled, entries are checked against it and counted, not stored. For A B A B A B
// C, the fourth entry moves the second A B to loop_ and writes the first; the third A B makes
// loop_rounds_ 2; C ends the loop and is held. So the count leaves out the round written in full.
void Debugger::foldEntry(TraceEntry entry) {
  if (!loop_.empty()) {
    if (sameTurn(entry, loop_[loop_at_])) {
      if (++loop_at_ == loop_.size()) {
        loop_at_ = 0;
        ++loop_rounds_;
      }
      return;
    }
    endLoop();
    if (trace_ == nullptr) return;
  }
  held_.push_back(std::move(entry));
  // A round that ran just as the one before it: the last n lines are the n
  // before them.  The first round stays; the second and the ones after it
  // become one line.
  const std::size_t size = held_.size();
  for (std::size_t n = 1; n <= kMaxLoop && 2 * n <= size; ++n) {
    bool same = true;
    for (std::size_t i = 0; same && i < n; ++i)
      same = sameTurn(held_[size - n + i], held_[size - 2 * n + i]);
    if (!same) continue;
    loop_.assign(held_.end() - static_cast<long>(n), held_.end());
    held_.erase(held_.end() - static_cast<long>(n), held_.end());
    loop_at_ = 0;
    loop_rounds_ = 1;
    // The first round and all before it must reach the file now, ahead of the "times round" line
    // that endLoop() writes.
    while (!held_.empty() && trace_ != nullptr) {
      writeTrace(held_.front().line);
      held_.pop_front();
    }
    return;
  }
  // Two rounds of the longest loop are kept back, as much as the search above can use; older lines
  // can go out.
  while (held_.size() > 2 * kMaxLoop && trace_ != nullptr) {
    writeTrace(held_.front().line);
    held_.pop_front();
  }
}

void Debugger::endLoop() {
  if (loop_.empty()) return;
  std::string label = labelPart(symbols_.where(loop_[0].pc));
  if (label.empty()) label = hex(loop_[0].pc, 4);
  // Copied before loop_ is cleared. These lines go back to held_, not straight to the file, so
  // they can still be the start of another loop.
  const std::vector<TraceEntry> partial(loop_.begin(), loop_.begin() + static_cast<long>(loop_at_));
  loop_.clear();
  loop_at_ = 0;
  writeTrace("      " + label + ": " + std::to_string(loop_rounds_) + " times round\n");
  // The part of a round that ran before it went otherwise.
  for (const TraceEntry& e : partial) {
    if (trace_ == nullptr) return;
    held_.push_back(e);
  }
}

// endLoop() comes first because it may put lines back into held_. Folding starts afresh
// afterwards, so a loop interrupted by a stop shows as two.
void Debugger::flushTrace() {
  if (trace_ == nullptr) return;
  endLoop();
  while (!held_.empty() && trace_ != nullptr) {
    writeTrace(held_.front().line);
    held_.pop_front();
  }
  if (trace_ != nullptr) std::fflush(trace_);
  held_.clear();
}

void Debugger::writeTrace(const std::string& line) {
  if (trace_ == nullptr) return;
  // A line that just fills the limit is still written: with a limit of 1000 and 950 used, 50 bytes
  // go in and 51 end the trace. The closing note comes on top of the limit. A null trace_ then
  // tells the callers' loops to give up.
  if (trace_size_ + static_cast<long>(line.size()) > trace_limit_) {
    std::fprintf(trace_, "trace ended: the file reached its limit of %ld bytes\n", trace_limit_);
    std::fclose(trace_);
    trace_ = nullptr;
    update();
    return;
  }
  std::fputs(line.c_str(), trace_);
  trace_size_ += static_cast<long>(line.size());
}

}  // namespace eepgm::board
