/*
 * Times a programming or erase pulse from the register writes that start and end it. latch() holds
 * the byte, and write() hands back a Commit for the caller to apply; no cell is changed here.
 */
#include "board/eeprom_control.h"

namespace eepgm::board {

void EepromControl::reset(uint8_t option_byte) {
  reg_ = kReset;
  option_ = option_byte;
  latched_ = false;
}

void EepromControl::latch(uint16_t address, uint8_t value) {
  if (!(reg_ & kE1lat) || (reg_ & kE1pgm) || !covers(address)) return;
  latched_ = true;
  address_ = address;
  data_ = value;
}

std::optional<EepromControl::Commit> EepromControl::write(uint8_t value, uint64_t now,
                                                          double bus_hz) {
  uint8_t old = reg_;
  auto next = static_cast<uint8_t>(value & kWritable);
  // The pump starts only on a latch set before it: E1LAT first, then the
  // byte, then E1PGM.  Clearing E1LAT stops it too.
  if ((next & kE1pgm) && !((old & kE1lat) && (next & kE1lat)))
    next = static_cast<uint8_t>(next & ~kE1pgm);
  std::optional<Commit> done;
  // Only a change of E1PGM acts: writing it as 1 again neither restarts the time nor alters
  // erase_.
  if (!(old & kE1pgm) && (next & kE1pgm)) {
    pulse_start_ = now;
    erase_ = (next & kE1era) != 0;
  } else if ((old & kE1pgm) && !(next & kE1pgm)) {
    // At 2 MHz, 20,000 cycles make 10 ms and are enough; 19,999 are not.
    double seconds = static_cast<double>(now - pulse_start_) / bus_hz;
    double needed = erase_ ? kEraseTime : kProgramTime;
    if (latched_ && seconds >= needed && !isProtected(address_))
      done = Commit{address_, erase_, data_};
  }
  // Comes after the commit test, so one write that clears both E1PGM and E1LAT still commits.
  if (!(next & kE1lat)) latched_ = false;
  reg_ = next;
  return done;
}

}  // namespace eepgm::board
