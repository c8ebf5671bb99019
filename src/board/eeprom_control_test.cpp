#include "board/eeprom_control.h"

#include <gtest/gtest.h>

namespace eepgm::board {
namespace {

constexpr double kBusHz = 2'000'000;
constexpr uint64_t kTenMs = 20'000;  // bus cycles

using C = EepromControl;

/// The sequence on one cell: E1LAT (and E1ERA), the byte, E1PGM for
/// `cycles`, E1PGM off, E1LAT off.  Returns what the cell then holds, or -1
/// when nothing changed it.
int pulse(EepromControl& e, uint16_t address, uint8_t data, uint64_t cycles, bool erase = false,
          uint8_t old = 0xFF) {
  uint8_t lat = C::kE1lat | (erase ? C::kE1era : 0);
  uint64_t now = 1000;
  EXPECT_FALSE(e.write(lat, now, kBusHz));
  e.latch(address, data);
  EXPECT_FALSE(e.write(lat | C::kE1pgm, now, kBusHz));
  EXPECT_EQ(e.read(), lat | C::kE1pgm);
  e.latch(address, 0x00);  // ignored during the pulse
  auto done = e.write(lat, now + cycles, kBusHz);
  EXPECT_FALSE(e.write(0, now + cycles, kBusHz));
  if (!done) return -1;
  EXPECT_EQ(done->address, address);
  return done->result(old);
}

TEST(BoardEepromControl, ProgramsAndErasesAfterTheirTime) {
  EepromControl e;
  e.reset(0xFD);  // EE1P programmed: nothing protected
  EXPECT_EQ(e.read(), 0x00);
  EXPECT_EQ(pulse(e, 0x0150, 0x5A, kTenMs), 0x5A);
  EXPECT_EQ(pulse(e, 0x0150, 0x0F, kTenMs, false, 0x5A), 0x0A) << "programming only clears bits";
  EXPECT_EQ(pulse(e, 0x0150, 0x00, kTenMs, true, 0x0A), 0xFF) << "an erase";
  EXPECT_EQ(pulse(e, 0x0150, 0x5A, kTenMs - 1), -1) << "a pulse cut short";
  EXPECT_EQ(pulse(e, 0x0100, 0xFD, kTenMs), 0xFD) << "the option byte too";
}

TEST(BoardEepromControl, TheSequenceMustBeKept) {
  EepromControl e;
  e.reset(0xFD);
  // E1PGM with E1LAT in one write: the pump does not start.
  e.write(C::kE1lat | C::kE1pgm, 0, kBusHz);
  EXPECT_EQ(e.read(), C::kE1lat);
  // No byte latched: nothing to program.
  e.write(C::kE1lat | C::kE1pgm, 0, kBusHz);
  EXPECT_FALSE(e.write(C::kE1lat, kTenMs, kBusHz));
  // A byte written while E1LAT was clear is not latched.
  e.write(0, kTenMs, kBusHz);
  e.latch(0x0150, 0x12);
  e.write(C::kE1lat, kTenMs, kBusHz);
  e.write(C::kE1lat | C::kE1pgm, kTenMs, kBusHz);
  EXPECT_FALSE(e.write(C::kE1lat, 3 * kTenMs, kBusHz));
  // Outside EEPROM1 nothing is latched.
  e.latch(0x0800, 0x12);
  e.write(C::kE1lat | C::kE1pgm, 3 * kTenMs, kBusHz);
  EXPECT_FALSE(e.write(0, 5 * kTenMs, kBusHz));
  e.write(0xFF, 0, kBusHz);
  EXPECT_EQ(e.read(), C::kEclk | C::kE1era | C::kE1lat) << "bits 7-4 read 0";
}

TEST(BoardEepromControl, EE1PErasedProtectsPart2FromTheReset) {
  EepromControl e;
  e.reset(0xFF);  // erased option byte: EE1P = 1
  EXPECT_TRUE(e.isProtected(0x0120));
  EXPECT_TRUE(e.isProtected(0x01FF));
  EXPECT_FALSE(e.isProtected(0x011F));
  EXPECT_EQ(pulse(e, 0x0150, 0x00, kTenMs), -1);
  EXPECT_EQ(pulse(e, 0x0110, 0x00, kTenMs), 0x00) << "part 1 is never protected";
  // Clearing EE1P counts from the next reset.
  EXPECT_EQ(pulse(e, 0x0100, 0xFD, kTenMs), 0xFD);
  EXPECT_EQ(pulse(e, 0x0150, 0x00, kTenMs), -1);
  e.reset(0xFD);
  EXPECT_EQ(pulse(e, 0x0150, 0x00, kTenMs), 0x00);
}

}  // namespace
}  // namespace eepgm::board
