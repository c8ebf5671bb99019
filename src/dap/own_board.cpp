/*
 * Lets a debugger drive a board held in this process, and joins the board's serial line to a
 * pseudo-terminal that another program may open. Requests bring the board up to the session
 * clock's present before they look at it or change it. Starting or stopping the program only notes
 * that a stop is awaited; poll() later reports that stop once, along with the bytes the chip has
 * sent. The caller's loop uses nextEvent() and addPollFds() to decide when to call poll() again.
 * Without a successful openPty() the debugger's side still works.
 */
#include "dap/own_board.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "board/debugger.h"
#include "chip/memory_map.h"
#include "wiring/board_commands.h"

namespace eepgm::dap {

namespace {

using board::Board;

// How often a pty without a client is looked at for one: while no one
// holds its slave open, the master always polls as hung up.
constexpr double kPtyLook = 0.1;
// The most bytes kept for a pty client that does not read them.
constexpr std::size_t kMaxPending = 64 * 1024;

}  // namespace

// Moves time forward only: at 5.0 a jump to 5.3 adds 0.3 to ahead_, while a jump to 4.0 does
// nothing.
void SessionClock::jumpTo(double t) {
  const double n = now();
  if (t > n) ahead_ += t - n;
}

// Waits by moving the clock, not by sleeping, and goes no further than the next event, so the
// caller can handle that event before its deadline.
void BoardWaiter::wait(double deadline) {
  double t = std::min(deadline, controls_.nextEvent());
  // Nothing due at all: a little time, for the caller to look again.
  if (t == kNever) t = clock_.now() + 0.001;
  clock_.jumpTo(t);
}

// An empty path means there is nothing to delete. The error_code form keeps a failed removal from
// throwing out of a destructor.
TempFolder::~TempFolder() {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

OwnBoard::OwnBoard(board::Config config, std::string temp_folder)
    : temp{std::move(temp_folder)}, board(std::move(config)) {}

OwnBoard::~OwnBoard() {
  if (master_ >= 0) ::close(master_);
}

// Returns false at the first step that fails. master_ may be open by then, and the destructor
// closes it.
bool OwnBoard::openPty() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
  slave = ::ptsname(master_);
  // Raw mode, set once on the slave: a pty keeps its settings while its
  // master is open.
  const int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0) return false;
  termios t;
  ::tcgetattr(s, &t);
  ::cfmakeraw(&t);
  // CLOCAL ignores modem control lines and CREAD enables receiving.
  t.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&t, B9600);
  ::cfsetospeed(&t, B9600);
  ::tcsetattr(s, TCSANOW, &t);
  ::close(s);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // The slave is closed again here, so that a hang-up can stand for "no client", and the master no
  // longer blocks, which the read and write loops below depend on to end.
  return true;
}

// A zero timeout only asks and never waits. POLLHUP is reported whether or not it is requested.
bool OwnBoard::hungUp() const {
  pollfd p{master_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

// Without a client it looks for one at most every kPtyLook seconds: after a look at 2.0 the next
// is due at 2.1. With one it passes on everything the client has written, then checks whether the
// client is still there.
void OwnBoard::servePty(double t) {
  if (master_ < 0) return;
  if (!client_) {
    if (t < next_look_) return;
    next_look_ = t + kPtyLook;
    if (hungUp()) return;
    client_ = true;
    // A new client starts with nothing held over from before it came.
    pending_.clear();
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      board.send(std::string_view(buf, static_cast<std::size_t>(n)), t);
      continue;
    }
    // An interrupted read is tried again; any other failure, or no data, ends the loop.
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  // Checked after the reading, so the last bytes of a client that wrote and then closed still
  // reach the board.
  if (hungUp()) {
    client_ = false;
    pending_.clear();
    ::tcflush(master_, TCOFLUSH);
    next_look_ = t + kPtyLook;
  }
}

// Queues what fits under kMaxPending and drops the rest: with 65000 bytes waiting, 536 of 1000 new
// ones are kept. The inner min keeps the unsigned subtraction from wrapping. Without a client the
// bytes are dropped.
void OwnBoard::toPty(const std::string& bytes) {
  if (master_ < 0 || !client_) return;
  pending_.append(bytes, 0,
                  std::min(bytes.size(), kMaxPending - std::min(kMaxPending, pending_.size())));
  while (!pending_.empty()) {
    const ssize_t w = ::write(master_, pending_.data(), pending_.size());
    if (w < 0 && errno == EINTR) continue;
    // The unwritten rest stays at the front of pending_, ahead of later bytes, so order is kept.
    if (w <= 0) return;
    pending_.erase(0, static_cast<std::size_t>(w));
  }
}

// ---- the debugger's side ------------------------------------------------------

Target::Registers OwnBoard::registers() { return board.cpuState(now()).regs; }

bool OwnBoard::stopped() { return board.cpuState(now()).run == Board::CpuRun::kStopped; }

// The board takes its registers as one set, so the present set is read, one part changed and the
// whole written back. Values are cut to the register's width: 0x1FF becomes 0xFF in an 8-bit one.
void OwnBoard::setRegister(std::string_view name, unsigned value) {
  static constexpr std::pair<std::string_view, uint8_t> kFlags[] = {{"H", board::Cpu6805::kH},
                                                                    {"I", board::Cpu6805::kI},
                                                                    {"N", board::Cpu6805::kN},
                                                                    {"Z", board::Cpu6805::kZ},
                                                                    {"C", board::Cpu6805::kC}};
  Registers r = registers();
  if (name == "A") r.a = static_cast<uint8_t>(value);
  if (name == "X") r.x = static_cast<uint8_t>(value);
  if (name == "SP") r.sp = static_cast<uint8_t>(value);
  if (name == "PC") r.pc = static_cast<uint16_t>(value);
  if (name == "CC") r.ccr = static_cast<uint8_t>(value);
  // For a flag name any non-zero value sets its bit in ccr and zero clears it; the other bits
  // stay.
  for (const auto& [flag, bit] : kFlags)
    if (name == flag) r.ccr = static_cast<uint8_t>(value ? r.ccr | bit : r.ccr & ~bit);
  std::string why;
  if (!board.setRegisters(r, now(), why)) throw TargetRefused{why};
}

// Addresses wrap at 16 bits: two bytes from 0xFFFF are those at 0xFFFF and 0x0000.
std::string OwnBoard::read(uint16_t first, std::size_t count) {
  board.cpuState(now());  // the board brought up to now
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i)
    bytes += static_cast<char>(board.peek(static_cast<uint16_t>(first + i)));
  return bytes;
}

void OwnBoard::write(uint16_t first, std::string_view bytes) {
  // Called for its effect, not its result: the board must reach the present before its memory is
  // changed. Addresses wrap as in read().
  board.cpuState(now());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    board.poke(static_cast<uint16_t>(first + i), static_cast<uint8_t>(bytes[i]));
}

// Walks the debugger's frames backwards, so its last frame comes first.
std::vector<Target::Call> OwnBoard::calls() {
  std::vector<Call> out;
  const auto& frames = board.debugger().frames();
  for (auto c = frames.rbegin(); c != frames.rend(); ++c) out.push_back({c->from, c->interrupt});
  return out;
}

std::vector<Target::IoRegister> OwnBoard::io() {
  std::vector<IoRegister> out;
  for (const board::IoRegister& r : board::ioRegisters(board, now())) {
    IoRegister reg{r.address, std::string(r.name), r.value, r.bytes, {}};
    for (const board::IoRegister::Bit& b : r.bits) reg.bits.emplace_back(b.name, b.set);
    out.push_back(std::move(reg));
  }
  return out;
}

// Makes the debugger's breakpoints match the map over the whole address space: an address not in
// the map loses its breakpoint, and one in it is set again with its present condition. An empty
// text means no condition.
void OwnBoard::setBreakpoints(const std::map<uint16_t, std::string>& breaks) {
  board::Debugger& d = board.debugger();
  for (std::size_t a = 0; a < chip::kAddressSpace; ++a) {
    const auto address = static_cast<uint16_t>(a);
    const auto w = breaks.find(address);
    if (w == breaks.end()) {
      if (d.isBreakpoint(address)) d.setBreakpoint(address, false);
      continue;
    }
    std::optional<board::Condition> condition;
    if (!w->second.empty()) {
      std::string why;
      condition = board::Condition::parse(w->second, symbols, why);
    }
    d.setBreakpoint(address, true, std::move(condition));
  }
}

// Replaces the whole set. watched_ remembers what the last call added, and the old watches go
// first, so an address in both lists ends up watched.
void OwnBoard::setWatches(const std::vector<Watch>& watches) {
  board::Debugger& d = board.debugger();
  for (uint16_t a : watched_) d.removeWatch(a);
  watched_.clear();
  for (const Watch& w : watches) {
    d.setWatch({w.address, w.address, w.access});
    watched_.push_back(w.address);
  }
}

// Starts the program or a step and leaves the report of its end to poll(), even for a single step.
// A refusal throws before awaits_stop_ is set, so no stop is awaited for it.
void OwnBoard::go(Go how) {
  std::string why;
  bool ok = true;
  switch (how) {
    case Go::kContinue:
      // A refusal because the program already runs is not an error: the request is met, and the
      // function returns without touching awaits_stop_.
      ok = board.continueCpu(now(), why);
      // Running already.
      if (!ok && board.programRunning() && !board.debugger().stopped()) return;
      break;
    case Go::kStep:
      ok = board.stepCpu(1, now(), why) >= 0;
      break;
    case Go::kOver:
      ok = board.goCpu({Board::Go::kOver}, now(), why);
      break;
    case Go::kOut:
      ok = board.goCpu({Board::Go::kOut}, now(), why);
      break;
  }
  if (!ok) throw TargetRefused{why};
  awaits_stop_ = true;
}

void OwnBoard::stop() {
  std::string why;
  if (!board.stopCpu(now(), why)) throw TargetRefused{why};
  awaits_stop_ = true;
}

// Unlike stop(), ignores a refusal and clears awaits_stop_, so poll() does not report this stop.
void OwnBoard::terminate() {
  std::string why;
  board.stopCpu(now(), why);
  awaits_stop_ = false;
}

Target::Stop OwnBoard::lastStop() {
  const board::Debugger::Stop& s = board.debugger().lastStop();
  return {s.why, s.pc, s.text};
}

// Uses one reading of the clock throughout. The client's input goes to the board first; the chip's
// output is then both returned and copied to the pty.
Target::Happened OwnBoard::poll() {
  Happened h;
  const double at = now();
  servePty(at);
  if (serial.isOpen()) {
    if (const std::size_t n = serial.waiting()) {
      h.chip = serial.read(n);
      toPty(h.chip);
    }
  }
  if (awaits_stop_ && board.cpuState(at).run == Board::CpuRun::kStopped) {
    // Cleared with the report, so a program that stays stopped is not reported again at the next
    // poll.
    awaits_stop_ = false;
    h.stop = lastStop();
  }
  return h;
}

void OwnBoard::addPollFds(std::vector<pollfd>& fds) const {
  // Left out while there is no client: a hung-up master is always ready, and the caller's poll
  // would return at once every time.
  if (master_ >= 0 && client_) fds.push_back({master_, POLLIN, 0});
}

double OwnBoard::nextEvent() {
  const double at = now();
  double e = board.nextEvent(at);
  // Without a client the next look for one is an event too. A look already overdue counts as due
  // now, so the result does not lie in the past on its account.
  if (!client_ && master_ >= 0) e = std::min(e, std::max(at, next_look_));
  if (!pending_.empty()) e = std::min(e, at + 0.01);
  return e;
}

std::string OwnBoard::end() {
  // The board's disconnect keeps the EEPROM in its file; the session is
  // over, so why it could not goes to the board's log.
  serial.close();
  // Looked at after the close, so that an error the disconnect leaves is seen.
  if (!board.lastError().empty())
    std::fprintf(stderr, "eepgm-board: %s\n", board.lastError().c_str());
  return "";
}

}  // namespace eepgm::dap
