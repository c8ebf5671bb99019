/*
 * Serves the program's serial calls from a buffer and a flood, or forwards them to an inner line
 * and times them. Both ways, read and write add to the same logs, and the length of the sent log
 * decides when a pulled adapter is gone. Waiting, read and write test for that before they touch
 * the line.
 */
#include "support/scripted_line.h"

#include <algorithm>

#include "platform/errors.h"

namespace eepgm::test {

namespace {
constexpr char kXon = 17;
constexpr char kXoff = 19;
}  // namespace

void ScriptedLine::flood(char byte, std::size_t block, long reads) {
  flood_byte_ = byte;
  flood_block_ = block;
  flood_reads_ = reads;
}

void ScriptedLine::pull(std::string reason, std::size_t after_written) {
  pulled_ = true;
  pull_after_ = after_written;
  pull_reason_ = std::move(reason);
}

std::vector<ScriptedLine::Written> ScriptedLine::flowControl() const {
  std::vector<Written> out;
  for (const Written& w : written)
    if (w.byte == kXon || w.byte == kXoff) out.push_back(w);
  return out;
}

// The count covers all bytes sent since the line was made, and a write is logged only after it is
// done. With a limit of 3, a first write of 5 bytes goes through whole and the next call throws.
bool ScriptedLine::gone() const { return pulled_ && sent.size() >= pull_after_; }

void ScriptedLine::failIfPulled() const {
  if (gone()) throw PortLost(pull_reason_);
}

void ScriptedLine::requireOpen() const {
  if (!open_) throw DosError(dos::kBadFileNameOrNumber, "COM1 is not open");
}

void ScriptedLine::open(std::string_view spec) {
  if (gone()) {
    // As a real port's open finds no device once its adapter has gone.
    DosError e(dos::kDeviceUnavailable, describe() + ": No such file or directory");
    e.setSubject("COM1");
    throw e;
  }
  params = parsePortSpec(spec);
  if (inner_ != nullptr)
    timed([&] { inner_->open(spec); });
  else
    open_ = true;
  ++opens;
}

void ScriptedLine::close() {
  if (inner_ != nullptr)
    timed([&] { inner_->close(); });
  else
    open_ = false;
}

bool ScriptedLine::isOpen() const { return inner_ != nullptr ? inner_->isOpen() : open_; }

std::size_t ScriptedLine::waitingNow() {
  if (inner_ != nullptr) return timed([&] { return inner_->waiting(); });
  requireOpen();
  return rx_.size() + (flood_reads_ > 0 ? flood_block_ : 0);
}

std::size_t ScriptedLine::waiting() {
  failIfPulled();
  return waitingNow();
}

std::string ScriptedLine::read(std::size_t n) {
  failIfPulled();
  std::string out;
  if (inner_ != nullptr) {
    out = timed([&] { return inner_->read(n); });
  } else {
    requireOpen();
    out = rx_.substr(0, n);
    rx_.erase(0, out.size());
    // Arrived bytes go first: with 2 buffered, a block of 4 and n = 10, the read returns 6 bytes
    // and uses up one flood read.
    if (out.size() < n && flood_reads_ > 0) {
      out.append(std::min(n - out.size(), flood_block_), flood_byte_);
      --flood_reads_;
    }
    // Let in after `out` is taken, so this read cannot return it.
    if (!on_read_.empty()) {
      rx_ += on_read_.front();
      on_read_.pop_front();
    }
  }
  ++reads_;
  received += out;
  return out;
}

void ScriptedLine::write(std::string_view bytes) {
  failIfPulled();
  if (inner_ == nullptr) requireOpen();
  // Counted before the write, since an inner line may answer at once.
  const std::size_t now_waiting = isOpen() ? waitingNow() : 0;
  if (inner_ != nullptr) timed([&] { inner_->write(bytes); });
  for (char c : bytes) written.push_back({c, now_waiting});
  sent += bytes;
}

std::string ScriptedLine::describe() const {
  if (!device.empty()) return device;
  return inner_ != nullptr ? inner_->describe() : "scripted line";
}

}  // namespace eepgm::test
