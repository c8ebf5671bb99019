#include "board/debugger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "chip/regular_file.h"

namespace eepgm::board {

std::string registerText(const Cpu6805::Registers& r) {
  const unsigned cc = r.ccr | 0xE0u;
  char buf[80];
  std::snprintf(buf, sizeof buf, "PC=%04X A=%02X X=%02X SP=%04X CC=%02X H=%u I=%u N=%u Z=%u C=%u",
                r.pc, r.a, r.x, r.sp, cc, cc >> 4 & 1, cc >> 3 & 1, cc >> 2 & 1, cc >> 1 & 1,
                cc & 1);
  return buf;
}

Debugger::~Debugger() { traceOff(); }

bool Debugger::stopsBefore(uint16_t pc) {
  if (stopped_) return true;
  const bool passes = pass_ == (pc & chip::kAddressMask);
  pass_ = -1;
  if (!breaks_[pc & chip::kAddressMask] || passes) return false;
  stop();
  noteStop();
  return true;
}

void Debugger::before(uint16_t pc) {
  if (trace_ != nullptr) next_ = disassemble(pc, peek_);
}

void Debugger::after(int cycles, bool interrupt, const Cpu6805::Registers& regs, uint64_t total) {
  if (trace_ == nullptr) return;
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
  if (what.size() < 34) what.resize(34, ' ');
  std::string line = what + tail + registerText(regs) + " cycles=" + std::to_string(total) + "\n";
  if (trace_size_ + static_cast<long>(line.size()) > trace_limit_) {
    std::fprintf(trace_, "trace ended: the file reached its limit of %ld bytes\n", trace_limit_);
    traceOff();
    return;
  }
  std::fputs(line.c_str(), trace_);
  trace_size_ += static_cast<long>(line.size());
}

void Debugger::chipReset() {
  stopped_ = false;
  pass_ = -1;
  update();
}

void Debugger::stop() {
  stopped_ = true;
  update();
}

void Debugger::noteStop(std::string words) {
  if (stop_notes_.size() >= kMaxStopNotes) stop_notes_.erase(stop_notes_.begin());
  stop_notes_.push_back(std::move(words));
}

std::vector<std::string> Debugger::takeStops() { return std::exchange(stop_notes_, {}); }

void Debugger::resume(uint16_t pc) {
  stopped_ = false;
  pass_ = pc & chip::kAddressMask;
  update();
}

bool Debugger::setBreakpoint(uint16_t address, bool on) {
  address &= chip::kAddressMask;
  if (breaks_[address] == on) return false;
  breaks_[address] = on;
  update();
  return true;
}

std::string Debugger::breakpoints() const {
  std::string out;
  for (std::size_t a = 0; a < breaks_.size(); ++a) {
    if (!breaks_[a]) continue;
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04X", static_cast<unsigned>(a & 0xFFFF));
    out += (out.empty() ? "" : " ") + std::string(buf);
  }
  return out;
}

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
    why = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  traceOff();
  trace_ = f;
  trace_size_ = 0;
  update();
  return true;
}

void Debugger::traceOff() {
  if (trace_ != nullptr) std::fclose(trace_);
  trace_ = nullptr;
  update();
}

}  // namespace eepgm::board
