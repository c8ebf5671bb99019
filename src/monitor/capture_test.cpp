/*
 * Checks the texts that log names and time stamps are built from, using fixed moments so that
 * neither the clock nor the machine's time zone matters.
 */
#include "monitor/capture.h"

#include <gtest/gtest.h>

namespace eepgm {
namespace {

TEST(LogPortName, ThePortsLastPartOrSim) {
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/ttyUSB0", "ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI_FT232R_A10-if00-port0", "usb-FTDI_FT232R_A10-if00-port0"},
      {"/run/user/1000/board/com1", "com1"},
      {"com1/", "com1"},
      {"sim", "sim"},
      {"sim:eeprom.bin", "sim"},
      {"", "sim"},
  };
  for (auto [port, name] : cases) EXPECT_EQ(logPortName(port), name) << port;
}

TEST(WallTime, TextsOfAMoment) {
  // 2027-01-02 13:45:01.234 UTC, and an hour east of it.
  const WallTime utc = wallTimeAt(1798897501.234, 0);
  EXPECT_EQ(timeOfDayText(utc), "13:45:01.234");
  EXPECT_EQ(isoText(utc), "2027-01-02T13:45:01.234Z");
  EXPECT_EQ(fileStampText(utc), "20270102-134501");
  EXPECT_EQ(isoText(wallTimeAt(1798897501.234, 60)), "2027-01-02T14:45:01.234+01:00");
  // The offset is in minutes east of UTC: 330 minutes west of half a second past midnight on 29
  // February is 18:30 on the 28th, so the date must move with the hour.
  EXPECT_EQ(isoText(wallTimeAt(1709164800.5, -330)), "2024-02-28T18:30:00.500-05:30");
  EXPECT_EQ(automaticLogName("/s/log", utc, "ttyUSB0"), "/s/log/20270102-134501-ttyUSB0.bin");
}

}  // namespace
}  // namespace eepgm
