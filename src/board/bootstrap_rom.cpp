#include "board/bootstrap_rom.h"

#include <algorithm>
#include <limits>

#include "chip/memory_map.h"

namespace eepgm::board {

void BootstrapRom::reset(double at) {
  mode_ = Mode::kFirst;
  have_ = 0;
  requests_ = 0;
  answers_.clear();
  busy_until_ = at;
}

void BootstrapRom::start(double at) {
  sci_.write(Sci::kBaud, kBaud, at);
  sci_.write(Sci::kSccr2, kSccr2, at);
  answers_.push_back({at, config_.reset_byte});
}

bool BootstrapRom::take(uint8_t byte, double at) {
  const Faults& faults = config_.faults;
  if (faults.stop_after >= 0 && requests_ >= faults.stop_after) return false;
  if (have_ == 0 && byte == kStartByte) return true;
  request_[have_++] = byte;
  if (have_ < 3) return false;
  have_ = 0;
  auto address = static_cast<uint16_t>((request_[0] << 8 | request_[1]) & chip::kAddressMask);
  uint8_t data = request_[2];
  ++requests_;
  if (mode_ == Mode::kFirst)
    mode_ = address == chip::kRamLoadStart ? Mode::kRamLoad : Mode::kProgramming;
  bool writes = mode_ == Mode::kRamLoad || data != kReadOnlyData;
  bool kept = true;
  // A lost cell answers the byte it was sent and keeps nothing of it: only
  // a read-back finds it out.
  const bool lost = writes && mode_ == Mode::kProgramming && address == faults.lost_cell;
  if (writes && !lost) kept = cells_.store(address, data);
  double at_answer = at;
  if (writes && chip::isEeprom(chip::areaOf(address)) && config_.program_time > 0) {
    // One byte at a time: a request that came in while the last was being
    // programmed waits for it.
    at_answer = std::max(at, busy_until_) + config_.program_time;
    busy_until_ = at_answer;
  }
  uint8_t answer = lost ? data : cells_.readCell(address);
  // A byte the board could not keep is answered wrong, so that the PC does
  // not count it as burnt.
  if (!kept) answer = static_cast<uint8_t>(~answer);
  answers_.push_back({at_answer + faults.echo_delay, answer});
  return false;
}

void BootstrapRom::transmit(double at) {
  while (!answers_.empty() && answers_.front().at <= at && sci_.txFree()) {
    sci_.send(answers_.front().byte, at);
    answers_.pop_front();
  }
}

double BootstrapRom::nextEvent() const {
  if (answers_.empty() || !sci_.txFree()) return std::numeric_limits<double>::infinity();
  return answers_.front().at;
}

}  // namespace eepgm::board
