#include "dap/attached_board.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "chip/memory_map.h"
#include "host/clock_posix.h"
#include "platform/platform.h"

namespace eepgm::dap {

namespace {

using Why = board::Debugger::Stop::Why;

// How long the attached board may take to answer a command.  A board held
// up longer (the program that serves it runs another for a while) has
// that request refused, and is asked again at the next.
constexpr double kAnswerTime = 10.0;
// How long the end of the session waits for the board to take its last
// commands, all together.
constexpr double kEndTime = 10.0;
// The most bytes one poke carries (its line stays well inside a request's).
constexpr std::size_t kPokeBytes = 256;

std::string hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// An address as the board's commands take it: four digits, so that it is
// never taken for a name of the symbols the board may have loaded.
std::string address(uint16_t a) { return hex(a, 4); }

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(line.find(' ', at), line.size());
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

/// `text` as hex of at most `digits` digits (after a "$"), or -1.
long hexValue(std::string_view text, std::size_t digits = 4) {
  if (text.starts_with("$")) text.remove_prefix(1);
  if (text.empty() || text.size() > digits) return -1;
  long v = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
    v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

[[noreturn]] void unreadable(const char* command, std::string_view answer) {
  throw TargetRefused{"the board's " + std::string(command) +
                      " answer cannot be read: " + std::string(answer.substr(0, 200))};
}

}  // namespace

// ---- the answers --------------------------------------------------------------

namespace answers {

std::string memBytes(std::string_view answer, uint16_t first, std::size_t count) {
  // "0800  A6 C0 B7 0D A6 0C B7 0F - AE 00 D6 08 1B 27 07 0F  ........"
  // Each byte in its column: the text after them may look like bytes too
  // ("AB" for $41 $42), so a row shorter than wanted is no more bytes.
  std::string out;
  for (std::string_view row : lines(answer)) {
    if (out.size() == count) break;
    if (row.size() < 6 || row.substr(4, 2) != "  " ||
        hexValue(row.substr(0, 4)) != static_cast<long>(first + out.size()))
      unreadable("mem", row);
    const std::size_t want = std::min<std::size_t>(16, count - out.size());
    for (std::size_t i = 0; i < want; ++i) {
      const std::size_t at = 6 + 3 * i + (i >= 8 ? 2 : 0);
      const long v = at + 2 <= row.size() ? hexValue(row.substr(at, 2), 2) : -1;
      if (v < 0 || (at + 2 < row.size() && row[at + 2] != ' ')) unreadable("mem", row);
      out += static_cast<char>(v);
    }
  }
  if (out.size() != count) unreadable("mem", answer);
  return out;
}

std::vector<Target::Call> backtraceCalls(std::string_view answer) {
  // "  call to 0087 (inner) from 0083 (outer+2, calls.asm:7)"
  std::vector<Target::Call> out;
  const std::vector<std::string_view> ls = lines(answer);
  for (std::size_t i = 1; i < ls.size(); ++i) {
    if (ls[i].empty()) continue;
    const std::vector<std::string_view> w = words(ls[i]);
    const auto from = std::find(w.begin(), w.end(), "from");
    if (w.empty() || (w[0] != "call" && w[0] != "interrupt") || from == w.end() ||
        from + 1 == w.end() || hexValue(from[1]) < 0)
      unreadable("backtrace", ls[i]);
    out.push_back({static_cast<uint16_t>(hexValue(from[1])), w[0] == "interrupt"});
  }
  return out;
}

std::vector<Target::IoRegister> ioRegisters(std::string_view answer) {
  // "$0010 SCSR   C0 TDRE=1 TC=1 RDRF=0 IDLE=0 OR=0 NF=0 FE=0", a port's
  // bits as digits after its value ("$0000 PORTA  00  00000000").
  std::vector<Target::IoRegister> out;
  for (std::string_view line : lines(answer)) {
    if (line.empty()) continue;
    const std::vector<std::string_view> w = words(line);
    if (w.size() < 3 || !w[0].starts_with("$") || hexValue(w[0]) < 0 ||
        (w[2].size() != 2 && w[2].size() != 4) || hexValue(w[2]) < 0)
      unreadable("io", line);
    Target::IoRegister r;
    r.address = static_cast<uint16_t>(hexValue(w[0]));
    r.name = std::string(w[1]);
    r.value = static_cast<unsigned>(hexValue(w[2]));
    r.bytes = static_cast<int>(w[2].size() / 2);
    for (std::size_t i = 3; i < w.size(); ++i) {
      const std::size_t eq = w[i].find('=');
      if (eq == std::string_view::npos) continue;  // the digits of a port
      r.bits.emplace_back(std::string(w[i].substr(0, eq)), w[i].substr(eq + 1) == "1");
    }
    out.push_back(std::move(r));
  }
  return out;
}

RegsLine regsLine(std::string_view answer) {
  // "PC=0812 A=48 X=00 SP=00FF CC=E9 H=0 I=1 N=0 Z=0 C=1 stopped cycles=..."
  const std::string_view line = answer.substr(0, answer.find('\n'));
  const std::vector<std::string_view> w = words(line);
  RegsLine r;
  const auto field = [&](std::string_view name) {
    for (std::string_view word : w)
      if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
        const long v = hexValue(word.substr(name.size() + 1));
        if (v >= 0) return static_cast<unsigned>(v);
      }
    unreadable("regs", answer);
  };
  r.registers.pc = static_cast<uint16_t>(field("PC"));
  r.registers.a = static_cast<uint8_t>(field("A"));
  r.registers.x = static_cast<uint8_t>(field("X"));
  r.registers.sp = static_cast<uint8_t>(field("SP"));
  r.registers.ccr = static_cast<uint8_t>(field("CC"));
  if (w.size() > 10) r.run = std::string(w[10]);
  return r;
}

std::optional<Target::Stop> statusStop(std::string_view answer) {
  // "stop: break at 0812 (wait+3, demo.asm:26) if X == 3", "stop: watch
  // $0011 write $48 by PC=0812 (...), stopped at 0814 (...)".
  for (std::string_view line : lines(answer)) {
    if (!line.starts_with("stop: ")) continue;
    Target::Stop s;
    s.text = std::string(line.substr(6));
    static constexpr std::pair<std::string_view, Why> kWords[] = {
        {"stop", Why::kStop},  {"break", Why::kBreak}, {"watch", Why::kWatch},
        {"step", Why::kStep},  {"next", Why::kNext},   {"finish", Why::kFinish},
        {"until", Why::kUntil}};
    const std::string_view word = std::string_view(s.text).substr(0, s.text.find(' '));
    for (const auto& [w, why] : kWords)
      if (word == w) s.why = why;
    // Where it stopped: after the access's instruction, for a watch.
    std::size_t at = s.text.find(s.why == Why::kWatch ? ", stopped at " : " at ");
    if (at != std::string::npos) at = s.text.find(" at ", at);
    if (at != std::string::npos) {
      const long pc = hexValue(std::string_view(s.text).substr(at + 4, 4));
      if (pc >= 0) s.pc = static_cast<uint16_t>(pc);
    }
    return s;
  }
  return std::nullopt;
}

}  // namespace answers

// ---- the board ------------------------------------------------------------------

AttachedBoard::AttachedBoard(const std::string& link)
    : link_(link), socket_(link == "sim" ? builtInControlSocketPath() : controlSocketPath(link)) {
  if (socket_.empty()) throw TargetRefused{"no control socket for " + link};
  std::string why;
  if (!channel_.open(socket_, kAnswerTime, why)) throw TargetRefused{why};
  command("events on");
  command("events sci");
}

void AttachedBoard::lost(std::string why) {
  if (!lost_.empty()) return;
  // "the board at LINK.ctl ended the session": it, the board named.
  const std::string named = "the board at " + socket_ + " ";
  if (why.starts_with(named)) why = "it " + why.substr(named.size());
  lost_ = "the board at " + link_ + " is lost: " + (why.empty() ? "it gave no answer" : why);
  channel_.close();
}

void AttachedBoard::lose(const std::string& why) {
  lost(why);
  throw TargetRefused{lost_};
}

ControlReply AttachedBoard::ask(const std::string& command) {
  if (!lost_.empty() || !channel_.isOpen()) lose(lost_);
  ControlReply reply;
  std::string why;
  late_ = false;
  if (!channel_.request(command, kAnswerTime, reply, why)) {
    // Late, with the session still open: the board is held up, not gone,
    // and its answer to this is dropped when it comes.
    late_ = channel_.isOpen();
    if (late_) throw TargetRefused{"the board at " + link_ + " did not answer in time"};
    lose(why);
  }
  return reply;
}

std::string AttachedBoard::command(const std::string& command) {
  ControlReply reply = ask(command);
  if (!reply.ok) throw TargetRefused{reply.text};
  return reply.text;
}

RegsLine AttachedBoard::regs() { return answers::regsLine(command("regs")); }

Target::Registers AttachedBoard::registers() { return regs().registers; }

bool AttachedBoard::stopped() { return regs().run == "stopped"; }

void AttachedBoard::setRegister(std::string_view name, unsigned value) {
  command("set " + std::string(name) + " " + hex(value, name == "PC" ? 4 : 2));
}

std::string AttachedBoard::read(uint16_t first, std::size_t count) {
  if (count == 0) return "";
  return answers::memBytes(command("mem " + address(first) + " " + std::to_string(count)), first,
                           count);
}

void AttachedBoard::write(uint16_t first, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += kPokeBytes) {
    std::string line = "poke " + address(static_cast<uint16_t>(first + at));
    for (std::size_t i = at; i < std::min(bytes.size(), at + kPokeBytes); ++i)
      line += " " + hex(static_cast<unsigned char>(bytes[i]), 2);
    command(line);
  }
}

std::vector<Target::Call> AttachedBoard::calls() {
  std::string text;
  try {
    text = command("backtrace");
  } catch (const TargetRefused&) {
    // The bootstrap ROM runs: no program, no calls of its.
    if (!lost_.empty() || late_) throw;
    return {};
  }
  return answers::backtraceCalls(text);
}

std::vector<Target::IoRegister> AttachedBoard::io() { return answers::ioRegisters(command("io")); }

void AttachedBoard::setBreakpoints(const std::map<uint16_t, std::string>& breaks) {
  // The conditions as the board takes them whatever its own symbols.
  std::map<uint16_t, std::string> want;
  for (const auto& [a, condition] : breaks) {
    std::string plain;
    if (!condition.empty()) {
      std::string why;
      const std::optional<board::Condition> c = board::Condition::parse(condition, symbols, why);
      if (!c) throw TargetRefused{"the condition " + condition + ": " + why};
      plain = c->plainText();
    }
    want.emplace(a, plain);
  }
  for (auto b = breaks_.begin(); b != breaks_.end();) {
    if (want.count(b->first) > 0) {
      ++b;
      continue;
    }
    // Let go before it is asked: refused when another client deleted it
    // already, and a board late to answer deletes it all the same.
    const uint16_t a = b->first;
    b = breaks_.erase(b);
    ask("delete " + address(a));
  }
  for (const auto& [a, condition] : want) {
    const auto had = breaks_.find(a);
    if (had != breaks_.end() && had->second == condition) continue;
    // Kept before it is asked, so that the end deletes it even when the
    // board sets it after a late answer; not when the board refuses it.
    breaks_[a] = condition;
    const ControlReply r =
        ask("break " + address(a) + (condition.empty() ? "" : " if " + condition));
    if (!r.ok) {
      breaks_.erase(a);
      throw TargetRefused{r.text};
    }
  }
}

void AttachedBoard::setWatches(const std::vector<Watch>& watches) {
  // As the breakpoints: each let go before it is asked (refused when
  // another client removed it), and kept before it is set unless refused.
  while (!watches_.empty()) {
    const uint16_t a = watches_.back();
    watches_.pop_back();
    ask("unwatch " + address(a));
  }
  for (const Watch& w : watches) {
    std::string access;
    if (w.access & board::Debugger::kRead) access += "r";
    if (w.access & board::Debugger::kWrite) access += "w";
    watches_.push_back(w.address);
    const ControlReply r = ask("watch " + address(w.address) + " " + access);
    if (!r.ok) {
      watches_.pop_back();
      throw TargetRefused{r.text};
    }
  }
}

void AttachedBoard::go(Go how) {
  switch (how) {
    case Go::kContinue:
      try {
        command("continue");
      } catch (const TargetRefused&) {
        // Refused for a CPU that runs already, which is what was asked.
        if (!lost_.empty() || late_ || stopped()) throw;
      }
      return;
    case Go::kStep:
      command("step");
      return;
    case Go::kOver:
      command("next");
      return;
    case Go::kOut:
      command("finish");
      return;
  }
}

void AttachedBoard::stop() { command("stop"); }

std::optional<Target::Stop> AttachedBoard::stopNow() {
  const std::string status = command("status");
  if (status.find("chip=stopped") == std::string::npos) return std::nullopt;
  return answers::statusStop(status);
}

Target::Stop AttachedBoard::lastStop() { return stopNow().value_or(Stop{}); }

Target::Happened AttachedBoard::poll() {
  Happened h;
  std::string why;
  if (channel_.isOpen() && !channel_.receive(0, why))
    lost(why.empty() ? "it ended the session" : why);
  // What came while the status of a stop was asked is taken too: nothing
  // wakes the adapter for what is already read.
  for (bool stop = std::exchange(stop_pending_, false);; stop = false) {
    ControlSession::Received got;
    while (channel_.takeNext(got)) {
      if (!got.is_event) continue;  // an answer no request waits for
      const std::string& e = got.event;
      if (e.rfind("sci ", 0) == 0) {
        // "sci 48 65": the chip's bytes in hex.
        for (std::string_view byte : words(std::string_view(e).substr(4))) {
          const long v = hexValue(byte, 2);
          if (v >= 0) h.chip += static_cast<char>(v);
        }
      } else if (e.rfind("stop", 0) == 0) {
        stop = true;
      }
    }
    // Stops that came together are told as the board's last; one that the
    // CPU has gone on from since is told no more.
    if (!stop || !lost_.empty()) break;
    try {
      h.stop = stopNow();
    } catch (const TargetRefused&) {
      // Lost meanwhile: told below.  Held up: asked again at the next poll.
      stop_pending_ = late_;
      break;
    }
  }
  if (!lost_.empty() && !lost_told_) {
    lost_told_ = true;
    h.lost = lost_;
  }
  return h;
}

void AttachedBoard::addPollFds(std::vector<pollfd>& fds) const {
  if (channel_.isOpen()) fds.push_back({channel_.fd(), POLLIN, 0});
}

double AttachedBoard::nextEvent() {
  // A stop whose status came late is asked for again at once: the wait is
  // the request's own.
  return stop_pending_ ? monotonicNow() : kNever;
}

double AttachedBoard::now() const { return monotonicNow(); }

std::string AttachedBoard::end() {
  // The board goes on for the other programs that use it, without this
  // session's breakpoints and watches.  The commands go all at once and
  // their answers are waited for together: a board briefly held up (a
  // loaded machine, its EEPROM file being written) still takes them all.
  if (!lost_.empty() || !channel_.isOpen()) return "";  // nothing left to undo
  std::vector<std::string> last;
  for (const auto& [a, condition] : breaks_) last.push_back("delete " + address(a));
  for (uint16_t a : watches_) last.push_back("unwatch " + address(a));
  last.push_back("events off");
  last.push_back("continue");  // refused when it runs already
  breaks_.clear();
  watches_.clear();
  std::string why;
  // What came before these commands is no answer of theirs.
  channel_.receive(0, why);
  for (ControlSession::Received old; channel_.takeNext(old);) {
  }
  std::size_t sent = 0;
  for (const std::string& c : last) {
    if (!channel_.send(c, why)) break;
    ++sent;
  }
  const double deadline = monotonicNow() + kEndTime;
  std::size_t answered = 0;
  while (answered < sent) {
    for (ControlSession::Received got; channel_.takeNext(got);)
      if (!got.is_event) ++answered;
    if (answered == sent) break;
    const double left = deadline - monotonicNow();
    if (left <= 0 || !channel_.isOpen() || !channel_.receive(left, why)) break;
  }
  const bool gone = !channel_.isOpen();
  channel_.close();
  if (answered == sent && sent == last.size()) return "";
  return "the board at " + link_ + (gone ? " ended the session" : " did not answer in time") +
         " before it took the last commands: it may keep the session's breakpoints and watches," +
         " and its CPU may stay stopped";
}

}  // namespace eepgm::dap
