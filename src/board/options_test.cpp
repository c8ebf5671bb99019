#include "board/options.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace eepgm::board {
namespace {

TEST(BoardOptions, WordsSetTheSwitchesTimingAndFaults) {
  Config c;
  std::string error;
  ASSERT_TRUE(applyOptions(
      c,
      "user, no-erase,timing,reset-byte=$A5,bus-hz=4000000,"
      "eeprom=/tmp/x.bin,late-echo,stop-after=20,bad-cell=0x105:10",
      error))
      << error;
  EXPECT_FALSE(c.bootstrap);
  EXPECT_FALSE(c.erase);
  EXPECT_TRUE(c.line_timing);
  EXPECT_EQ(c.reset_byte, 0xA5);
  EXPECT_EQ(c.bus_hz, 4e6);
  EXPECT_EQ(c.eeprom_file, "/tmp/x.bin");
  EXPECT_GT(c.faults.echo_delay, 0.1);
  EXPECT_EQ(c.faults.stop_after, 20);
  EXPECT_EQ(c.faults.bad_cell, 0x105);
  EXPECT_EQ(c.faults.bad_xor, 0x10);

  ASSERT_TRUE(applyOptions(
      c, "bootstrap,erase,instant,silent,late-echo=0.5,eeprom=,bad-cell=20,lost-cell=$1F0",
      error));
  EXPECT_TRUE(c.bootstrap);
  EXPECT_TRUE(c.erase);
  EXPECT_FALSE(c.line_timing);
  EXPECT_TRUE(c.faults.silent);
  EXPECT_EQ(c.faults.echo_delay, 0.5);
  EXPECT_EQ(c.eeprom_file, "");
  EXPECT_EQ(c.faults.bad_cell, 0x20);
  EXPECT_EQ(c.faults.bad_xor, 0x01);
  EXPECT_EQ(c.faults.lost_cell, 0x1F0);
}

TEST(BoardOptions, PinsAndProgramTime) {
  Config c;
  std::string error;
  EXPECT_EQ(c.program_time, 0) << "off by default";
  ASSERT_TRUE(applyOptions(c, "pins=a:0F/D:$80/tcap1:0/IRQ:0,program-time", error)) << error;
  EXPECT_EQ(c.pins.port[0], 0x0F);
  EXPECT_EQ(c.pins.port[1], 0x00);
  EXPECT_EQ(c.pins.port[3], 0x80);
  EXPECT_FALSE(c.pins.tcap1);
  EXPECT_TRUE(c.pins.tcap2);
  EXPECT_FALSE(c.pins.irq);
  EXPECT_EQ(c.program_time, 0.010);
  ASSERT_TRUE(applyOptions(c, "pins=IRQ:1/B:FF,program-time=0", error)) << error;
  EXPECT_TRUE(c.pins.irq);
  EXPECT_EQ(c.pins.port[1], 0xFF);
  EXPECT_EQ(c.pins.port[0], 0x0F) << "the pins not named stay as they were";
  EXPECT_EQ(c.program_time, 0);
}

TEST(BoardOptions, BadWordsAreRefusedAndChangeNothing) {
  for (const char* word :
       {"turbo", "user=1", "reset-delay=", "reset-delay=-1", "reset=often", "stop-after=x",
        "bad-cell=2000", "bad-cell=20:0", "lost-cell=2000", "reset-byte=100", "late-echo=soon",
        // No number, or a clock the core could never keep up with: a busy
        // program would hang the board.
        "late-echo=nan", "bus-hz=inf", "bus-hz=4e19", "bus-hz=999",
        "pins=", "pins=E:00", "pins=A:100", "pins=IRQ:2", "pins=A", "pins=A:01/", "pins",
        "program-time=x", "program-time=-1"}) {
    SCOPED_TRACE(word);
    Config c;
    std::string error;
    EXPECT_FALSE(applyOption(c, word, error));
    EXPECT_NE(error.find(word), std::string::npos) << error;
    EXPECT_EQ(c.faults.bad_cell, -1);
  }
  Config c;
  std::string error;
  EXPECT_FALSE(applyOptions(c, "user,turbo,no-erase", error));
  EXPECT_FALSE(c.bootstrap) << "words before the bad one apply";
  EXPECT_TRUE(c.erase);
}

TEST(BoardOptions, DefaultEepromFileFollowsTheStateFolder) {
  const char* old_state = std::getenv("XDG_STATE_HOME");
  std::string saved = old_state ? old_state : "";
  ::setenv("XDG_STATE_HOME", "/srv/state", 1);
  EXPECT_EQ(defaultEepromFile(), "/srv/state/eepgm/eeprom.bin");
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/home/u", 1);
  EXPECT_EQ(defaultEepromFile(),
            std::string(std::getenv("HOME")) + "/.local/state/eepgm/eeprom.bin");
  if (old_state) ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace eepgm::board
