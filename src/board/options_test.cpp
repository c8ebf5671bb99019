/*
 * Exercises the parser, usage text and Markdown that come from the one table of board words. The
 * parser tests feed words or comma lists to a fresh Config and read its fields back, some applying
 * a second list to the same Config to see what the first leaves behind. The last two tests start
 * from optionMarkdown(): one looks for its text in the README on disk, the other cuts the words
 * out of it and runs them through optionUsage() and applyOption(). The default path test changes
 * the process environment and puts XDG_STATE_HOME back afterwards.
 */
#include "board/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace eepgm::board {
namespace {

TEST(BoardOptions, WordsSetTheSwitchesTimingAndFaults) {
  Config c;
  std::string error;
  ASSERT_TRUE(applyOptions(c,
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

  // Applied over the first list's result, so each switch must move back as well as forth.
  ASSERT_TRUE(applyOptions(
      c, "bootstrap,erase,instant,silent,late-echo=0.5,eeprom=,bad-cell=20,lost-cell=$1F0", error));
  EXPECT_TRUE(c.bootstrap);
  EXPECT_TRUE(c.erase);
  EXPECT_FALSE(c.line_timing);
  EXPECT_TRUE(c.faults.silent);
  EXPECT_EQ(c.faults.echo_delay, 0.5);
  EXPECT_EQ(c.eeprom_file, "");
  EXPECT_EQ(c.faults.bad_cell, 0x20);
  // The mask restarts at 01 for each bad-cell word, so the earlier 10 does not carry over.
  EXPECT_EQ(c.faults.bad_xor, 0x01);
  EXPECT_EQ(c.faults.lost_cell, 0x1F0);
}

TEST(BoardOptions, PinsAndProgramTime) {
  Config c;
  std::string error;
  EXPECT_EQ(c.program_time, 0) << "off by default";
  // Names are upper-cased before matching, so "a" and "tcap1" are taken. The port letter minus 'A'
  // is the index: D lands in port[3].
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
        "late-echo=nan", "bus-hz=inf", "bus-hz=4e19", "bus-hz=999", "pins=", "pins=E:00",
        "pins=A:100", "pins=IRQ:2", "pins=A", "pins=A:01/", "pins", "program-time=x",
        "program-time=-1"}) {
    SCOPED_TRACE(word);
    Config c;
    std::string error;
    EXPECT_FALSE(applyOption(c, word, error));
    EXPECT_NE(error.find(word), std::string::npos) << error;
    // -1 is the value of a Config with no bad cell. "bad-cell=20:0" has a good address but a zero
    // mask, and must not leave 0x20 here.
    EXPECT_EQ(c.faults.bad_cell, -1);
  }
  Config c;
  std::string error;
  EXPECT_FALSE(applyOptions(c, "user,turbo,no-erase", error));
  // Only a single word is all or nothing; a list commits word by word and stops at the first bad
  // one, so "no-erase" is never reached.
  EXPECT_FALSE(c.bootstrap) << "words before the bad one apply";
  EXPECT_TRUE(c.erase);
}

TEST(BoardOptions, DefaultEepromFileFollowsTheStateFolder) {
  const char* old_state = std::getenv("XDG_STATE_HOME");
  // Copied because setenv() may invalidate the text getenv() returned; afterwards old_state serves
  // only as a was-it-set flag.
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

// Every word the README's table shows is in the usage, as a flag, and is
// taken as written: alone where its value may be left out, with a value where
// it needs one, and not with one where it takes none.  The usage fits the
// terminal.
TEST(BoardOptions, EveryWordShownIsInTheUsageAndTaken) {
  const std::string usage = optionUsage("--");
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;

  // A value of each kind the table names.
  const std::map<std::string, std::string> kSample = {
      {"HEX", "A5"},    {"HZ", "4000000"}, {"FILE", ""},         {"ITEM[/ITEM...]", "A:01"},
      {"SECONDS", "1"}, {"N", "3"},        {"ADDR[:XOR]", "1F"}, {"ADDR", "0810"}};
  const std::string table = optionMarkdown();
  int words = 0;
  // The inner find gives the closing backtick and the outer one the next opening, so `at` only
  // ever stands on an opening one.
  for (std::size_t at = table.find('`'); at != std::string::npos;
       at = table.find('`', table.find('`', at + 1) + 1)) {
    const std::string shown = table.substr(at + 1, table.find('`', at + 1) - at - 1);
    SCOPED_TRACE(shown);
    ++words;
    // The trailing space stops "--bad-cell=ADDR" from matching inside "--bad-cell=ADDR[:XOR]".
    EXPECT_NE(usage.find(" --" + shown + " "), std::string::npos) << usage;
    const std::size_t eq = shown.find('=');
    // In "late-echo[=SECONDS]" the "=" is at 10 and "[" at 9, so the name is the first 9
    // characters.
    const bool optional = eq != std::string::npos && shown[eq - 1] == '[';
    const std::string name = shown.substr(0, optional ? eq - 1 : eq);
    Config c;
    std::string error;
    if (eq == std::string::npos) {
      EXPECT_TRUE(applyOption(c, name, error)) << error;
      EXPECT_FALSE(applyOption(c, name + "=1", error));
      continue;
    }
    std::string kind = shown.substr(eq + 1);
    if (optional) kind.pop_back();  // the closing "]"
    // A new kind of value in the table needs a sample in kSample, or the test ends here.
    ASSERT_TRUE(kSample.count(kind)) << kind;
    EXPECT_TRUE(applyOption(c, name + "=" + kSample.at(kind), error)) << error;
    EXPECT_EQ(applyOption(c, name, error), optional) << error;
  }
  // Without a lower bound, a table with no backticks would skip the loop and pass.
  EXPECT_GE(words, 15) << "the words of the table were not found";
}

}  // namespace
}  // namespace eepgm::board
