#include "wiring/serial_sim.h"

#include <limits>

#include "board/debugger.h"
#include "platform/errors.h"

namespace eepgm {

void SimControls::programSource(const std::string& path) {
  board::Symbols& symbols = board_.debugger().symbols();
  // A program without symbol files leaves none of the last one's.
  if (!symbols.load(path).empty()) symbols.clear();
}

void SimSerial::open(std::string_view spec) {
  const chip::LineFormat format = parsePortSpec(spec);
  if (open_) throw DosError(dos::kFileAlreadyOpen, "COM1 is open already");
  // The board's EEPROM file held by another board (the same file named
  // twice): refused as an adapter another program holds is.
  if (std::string busy = board_.claimEeprom(); !busy.empty()) {
    DosError e(dos::kDeviceUnavailable, busy);
    e.setSubject("COM1");
    throw e;
  }
  board_.connect(format, clock_.now());
  // Whatever the board sent before the open is not the chip's answer.
  double now = clock_.now();
  board_.receive(board_.available(now), now);
  open_ = true;
}

void SimSerial::close() {
  if (!open_) return;
  open_ = false;
  board_.disconnect(clock_.now());
}

void SimSerial::requireOpen() const {
  if (!open_) throw DosError(dos::kBadFileNameOrNumber, "COM1 is not open");
}

std::size_t SimSerial::waiting() {
  requireOpen();
  return board_.available(clock_.now());
}

std::string SimSerial::read(std::size_t n) {
  requireOpen();
  ++reads_;
  return board_.receive(n, clock_.now());
}

void SimSerial::write(std::string_view bytes) {
  requireOpen();
  board_.send(bytes, clock_.now());
}

double SimSerial::nextEvent() {
  // A closed port has no event to wait for, and asking is no error here.
  if (!open_) return std::numeric_limits<double>::infinity();
  return board_.nextEvent(clock_.now());
}

BoardControls::Switch SimControls::moveBootstrapSwitch() {
  board::Config& c = board_.config();
  c.bootstrap = !c.bootstrap;
  return bootstrapSwitch();
}

}  // namespace eepgm
