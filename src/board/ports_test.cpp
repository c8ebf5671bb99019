/*
 * Drives Ports through its CPU-side registers and its outside pins, and checks which of the two a
 * read shows as the direction bits change.
 */
#include "board/ports.h"

#include <gtest/gtest.h>

namespace eepgm::board {
namespace {

TEST(BoardPorts, OutputsReadTheLatchAndInputsThePins) {
  Ports p;
  p.reset();
  // The data registers of A to C have consecutive addresses, and so do their DDRs, so one index
  // reaches both.
  for (int port = 0; port < 3; ++port) {
    SCOPED_TRACE(port);
    auto data = static_cast<uint16_t>(Ports::kPortA + port);
    auto ddr = static_cast<uint16_t>(Ports::kDdrA + port);
    p.setPins(port, 0xA5);
    EXPECT_EQ(p.read(ddr), 0x00) << "every pin an input after reset";
    EXPECT_EQ(p.read(data), 0xA5);
    p.write(data, 0x3C);
    EXPECT_EQ(p.read(data), 0xA5) << "the latch waits behind the inputs";
    p.write(ddr, 0x0F);
    EXPECT_EQ(p.read(ddr), 0x0F);
    EXPECT_EQ(p.read(data), 0xAC) << "low nibble the latch, high nibble the pins";
    EXPECT_EQ(p.pinLevels(port), 0xAC) << "the outputs drive their pins";
    p.write(ddr, 0xFF);
    EXPECT_EQ(p.read(data), 0x3C);
  }
  // The latch keeps a 0 while the bit is an input: the open-drain trick.
  p.write(Ports::kPortB, 0x00);
  p.write(Ports::kDdrB, 0x00);
  p.setPins(1, 0x01);
  EXPECT_EQ(p.read(Ports::kPortB) & 1, 1) << "released: the outside pulls it up";
  // Only the DDR changes here; the 0 written to the latch earlier is what now pulls the bit low.
  p.write(Ports::kDdrB, 0x01);
  EXPECT_EQ(p.read(Ports::kPortB) & 1, 0) << "driven low";

  p.reset();
  EXPECT_EQ(p.read(Ports::kDdrA), 0x00);
  // The reset made port A an input again, so the 0xA5 set in the loop shows instead of the latch.
  EXPECT_EQ(p.read(Ports::kPortA), 0xA5) << "the pins keep their levels across a reset";
}

TEST(BoardPorts, PortDIsInputOnly) {
  Ports p;
  p.reset();
  p.setPins(3, 0x5A);
  p.write(Ports::kPortD, 0xFF);
  EXPECT_EQ(p.read(Ports::kPortD), 0x5A);
  EXPECT_FALSE(Ports::isRegister(0x07)) << "no DDR for port D: $07 is the EEPROM's";
}

}  // namespace
}  // namespace eepgm::board
