#include "board/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
      c, "bootstrap,erase,instant,silent,late-echo=0.5,eeprom=,bad-cell=20",
      error));
  EXPECT_TRUE(c.bootstrap);
  EXPECT_TRUE(c.erase);
  EXPECT_FALSE(c.line_timing);
  EXPECT_TRUE(c.faults.silent);
  EXPECT_EQ(c.faults.echo_delay, 0.5);
  EXPECT_EQ(c.eeprom_file, "");
  EXPECT_EQ(c.faults.bad_cell, 0x20);
  EXPECT_EQ(c.faults.bad_xor, 0x01);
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
        "bad-cell=2000", "bad-cell=20:0", "reset-byte=100", "late-echo=soon",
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

// The README shows the table as optionMarkdown() writes it, so that a word
// added, dropped or reworded in the table cannot leave the README behind.
TEST(BoardOptions, TheReadmeShowsTheTable) {
  std::ifstream file(EEPGM_SOURCE_DIR "/README.md");
  ASSERT_TRUE(file) << "README.md";
  std::stringstream readme;
  readme << file.rdbuf();
  EXPECT_NE(readme.str().find(optionMarkdown()), std::string::npos)
      << "README.md should hold the board's words as the table writes them:\n"
      << optionMarkdown();
}

// Every word of the table is taken as the usage shows it, and its line fits
// the terminal.
TEST(BoardOptions, TheUsageListsEveryWordTheParserTakes) {
  const std::string usage = optionUsage("--");
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  for (const OptionRow& row : optionRows()) {
    for (const OptionWord& w : row.words) {
      if (w.name.empty()) continue;
      const std::string shown = w.shown("");
      SCOPED_TRACE(shown);
      EXPECT_NE(usage.find(" --" + shown + " "), std::string::npos) << usage;
      // As written alone, with a value where it takes one.
      std::string word(w.name);
      if (w.value == WordValue::kRequired) {
        word += w.name == "eeprom"   ? "="
                : w.name == "bus-hz" ? "=4000000"
                : w.name == "pins"   ? "=A:01"
                                     : "=1";
      }
      Config c;
      std::string error;
      EXPECT_TRUE(applyOption(c, word, error)) << word << ": " << error;
      if (w.value == WordValue::kNone) {
        EXPECT_FALSE(applyOption(c, word + "=1", error));
      }
      if (w.value == WordValue::kRequired) {
        EXPECT_FALSE(applyOption(c, w.name, error));
      }
    }
  }
}

}  // namespace
}  // namespace eepgm::board
