#include "batch/board_line.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "host/serial_trace.h"
#include "host/signals_posix.h"
#include "platform/errors.h"

namespace eepgm::batch {

namespace {

constexpr const char* kSim = "sim";
constexpr const char* kSimPrefix = "sim:";
// How often bytes left unread are looked at for more, in seconds.
constexpr double kUnreadLook = 0.05;

/// The path a file or device is known by, for telling two ports apart.
std::string sameness(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (!ec) p = std::filesystem::weakly_canonical(p, ec);
  return ec ? path : p.string();
}

}  // namespace

std::optional<PortWord> parsePortWord(const std::string& text) {
  PortWord w;
  w.text = text;
  if (text == kSimPrefix) return std::nullopt;
  if (text == kSim) {
    w.kind = PortWord::Kind::kSim;
  } else if (text.rfind(kSimPrefix, 0) == 0) {
    w.kind = PortWord::Kind::kSim;
    w.eeprom_file = text.substr(std::string(kSimPrefix).size());
  } else {
    w.device = text;
  }
  return w;
}

std::string portsClash(const std::vector<PortWord>& ports, const std::string& plain_sim_file) {
  std::set<std::string> seen;
  bool plain_sim = false;
  for (const PortWord& p : ports) {
    const bool plain = p.kind == PortWord::Kind::kSim && p.eeprom_file.empty();
    if (plain) {
      if (plain_sim)
        return "a second plain \"sim\": the built-in boards would share one EEPROM file; "
               "give each its own with sim:FILE";
      plain_sim = true;
      // A board that keeps its EEPROM nowhere shares it with nobody.
      if (plain_sim_file.empty()) continue;
    }
    const std::string file = plain ? plain_sim_file : p.eeprom_file;
    const std::string key = (p.kind == PortWord::Kind::kSim ? "file " : "device ") +
                            sameness(p.kind == PortWord::Kind::kSim ? file : p.device);
    if (!seen.insert(key).second) return "\"" + p.text + "\" is named twice";
  }
  return {};
}

void LineWaiter::wait(double deadline) {
  signals_.check();
  // The menu program's rule: bytes the caller has yet to see end the wait,
  // bytes it has left unread do not wake it again.
  const PortWake wake = port_.look(serial_);
  if (wake == PortWake::kNow) return;
  double until = std::min(deadline, nextEventOf(controls_));
  if (wake == PortWake::kLookLater) until = std::min(until, clock_.now() + kUnreadLook);
  pollfd fds[2];
  nfds_t n = 0;
  fds[n++] = {signals_.wakeFd(), POLLIN, 0};
  const int port_fd = serial_.isOpen() ? serial_.pollFd() : -1;
  if (port_fd >= 0)
    fds[n++] = {port_fd, static_cast<short>(wake == PortWake::kWatch ? POLLIN : 0), 0};
  timespec ts{};
  const int r = ::ppoll(fds, n, pollTimeout(until, clock_.now(), ts), nullptr);
  if (r < 0 && errno != EINTR) throwErrno(errno, "poll");
  if (r > 0 && port_fd >= 0) serial_.pollResult(fds[1].revents);
  // A signal that does not end the run (a new size of the terminal) leaves
  // its wake-up in the pipe, which would end every wait after it.
  if (r > 0 && fds[0].revents != 0) signals_.drain();
  signals_.check();
}

BoardLine::BoardLine(const PortWord& word, const std::string& board_words,
                     const std::string& trace_file, const ResetMethod& reset,
                     const Signals& signals)
    : com1_(makeCom1({word.text, board_words, trace_file}, clock_, reset)),
      waiter_(*com1_.serial, com1_.controls.get(), clock_, signals),
      line_{*com1_.serial, waiter_, clock_, com1_.controls.get()} {
  // A trace that can no longer be written says so once, with its board;
  // the board's run goes on.
  if (auto* trace = dynamic_cast<TracingSerial*>(com1_.serial.get()))
    trace->onClosed([port = word.text, path = trace->path()](const std::string& why) {
      std::fprintf(stderr, "eepgm-batch: %s: trace %s closed: %s\n", port.c_str(), path.c_str(),
                   why.c_str());
    });
}

std::string BoardLine::close() {
  com1_.serial->close();
  return com1_.board != nullptr ? com1_.board->lastError() : std::string();
}

BoardLine::~BoardLine() {
  // The built-in board saves its EEPROM as its port closes; a real port
  // gets its settings back.
  com1_.serial->close();
}

}  // namespace eepgm::batch
