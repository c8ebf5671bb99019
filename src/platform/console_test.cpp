/*
 * Checks the item rules and number formats by direct calls, and the line input and the pause by
 * playing scripted keys on a test host. The keys are queued before runOn starts, so a routine that
 * wants more keys than were queued ends the run with `ended` false. Screen rows, cursor position
 * and the beep count are then read from the host.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "support/test_host.h"

namespace eepgm {
namespace {

using test::RunResult;
using test::TestHost;

TEST(LineInput, ItemRules) {
  struct Case {
    const char* line;
    bool ok;
    const char* item;
  } cases[] = {
      {"", true, ""},
      {"   abc  ", true, "abc"},
      {"\t abc", true, "abc"},
      {"a b", true, "a b"},
      {"4800,N,8,1", false, ""},
      {"\"4800,N,8,1\"", true, "4800,N,8,1"},
      {"  \"x, y\"   ", true, "x, y"},
      {"\"open to the end", true, "open to the end"},
      {"\"a\"b", false, ""},
      {",", false, ""},
      {"abc,   ", false, ""},
      {"\"\"", true, ""},
  };
  for (const auto& c : cases) {
    std::string item;
    EXPECT_EQ(lineItem(c.line, item), c.ok) << c.line;
    // A refused line may still leave part of itself in `item`, as "4800,N,8,1" leaves "4800", so
    // the item is compared only when the line was accepted.
    if (c.ok) {
      EXPECT_EQ(item, c.item) << c.line;
    }
  }
}

// Types `keys` at a line input with prompt "Name" on row 5 and returns the
// item and the screen.
std::string typeLine(TestHost& m, const std::vector<std::string>& keys) {
  for (const auto& k : keys) m.script.key(k);
  // Tells a line input that never returned from one that returned an empty item.
  std::string item = "(none)";
  RunResult r = test::runOn(m, [&](Platform& pf) {
    pf.screen.locate(5, 1);
    item = lineInput(consoleOf(pf), "Name");
  });
  EXPECT_TRUE(r.ended) << r.why;
  return item;
}

std::vector<std::string> chars(const std::string& s) {
  std::vector<std::string> v;
  for (char c : s) v.push_back(std::string(1, c));
  return v;
}

TEST(LineInput, EditsInPlaceAndEndsAtColumnOneOfTheNextLine) {
  TestHost m;
  // "helo", Left and "l" make "hello"; Home, Delete and "H" replace the first letter; End, "!" and
  // Backspace add a character and take it away, which also checks that its cell is blanked.
  auto keys = chars("helo");
  keys.push_back(key::extended(key::kLeft));
  keys.push_back("l");
  keys.push_back(key::extended(key::kHome));
  keys.push_back(key::extended(key::kDelete));
  keys.push_back("H");
  keys.push_back(key::extended(key::kEnd));
  keys.push_back("!");
  keys.push_back("\b");
  keys.push_back("\r");
  EXPECT_EQ(typeLine(m, keys), "Hello");
  EXPECT_EQ(m.screen.rowTrimmed(5), "Name? Hello");
  EXPECT_EQ(m.screen.row(), 6);
  EXPECT_EQ(m.screen.col(), 1);
}

TEST(LineInput, OtherExtendedKeysAndControlsBeepAndEnterNothing) {
  TestHost m;
  auto keys = chars("ab");
  keys.push_back(key::extended(key::kUp));
  keys.push_back(key::extended(key::kF1));
  keys.push_back(key::extended(key::kPageDown));
  keys.push_back(key::plain(key::kTab));
  keys.push_back("c");
  keys.push_back("\r");
  EXPECT_EQ(typeLine(m, keys), "abc");
  EXPECT_EQ(m.screen.rowTrimmed(5), "Name? abc");
  // One beep for each of Up, F1, Page Down and Tab. None of them moves the cursor, so "c" still
  // lands after "b".
  EXPECT_EQ(m.screen.beeps(), 4u);
}

TEST(LineInput, RedoFromStartAsksAgainBelow) {
  TestHost m;
  // Both answers are queued at once. The first is refused at its comma, and the quoted one is read
  // by the second prompt, two rows below the first.
  auto keys = chars("4800,N,8,1\r\"4800,N,8,1\"\r");
  EXPECT_EQ(typeLine(m, keys), "4800,N,8,1");
  EXPECT_EQ(m.screen.rowTrimmed(5), "Name? 4800,N,8,1");
  EXPECT_EQ(m.screen.rowTrimmed(6), "Redo from start");
  EXPECT_EQ(m.screen.rowTrimmed(7), "Name? \"4800,N,8,1\"");
}

TEST(LineInput, TakesAt255CharactersAndBeepsPastThem) {
  TestHost m;
  auto keys = chars(std::string(300, 'a') + "\r");
  EXPECT_EQ(typeLine(m, keys), std::string(255, 'a'));
  // 300 typed less 255 taken leaves 45 refused. Enter is tested before the length, so a full line
  // can still be ended.
  EXPECT_EQ(m.screen.beeps(), 45u);
}

TEST(PressAnyKey, BlanksItsLineAndReturnsToColumnOneOfTheRow) {
  TestHost m;
  std::string shown;
  m.script.when(25, "Press any key");
  // The row must be read before the key is played, because pressAnyKey blanks it as soon as a key
  // arrives.
  m.script.check([&] { shown = m.screen.rowText(25); });
  m.script.key(key::extended(key::kF10));
  std::string lastkey;
  test::runOn(m, [&](Platform& pf) {
    pf.screen.locate(12, 40);
    pressAnyKey(consoleOf(pf), lastkey);
  });
  EXPECT_EQ(shown, "Press any key to continue" + std::string(55, ' '));
  EXPECT_EQ(lastkey, key::extended(key::kF10));
  EXPECT_EQ(m.screen.rowText(25), std::string(80, ' '));
  EXPECT_EQ(m.screen.row(), 12);
  EXPECT_EQ(m.screen.col(), 1);
}

TEST(HexValue, CleansTheTextAndKeepsSixteenBits) {
  // "G" is 71 - 55 = 16, since digits past F are not refused. "12345" loses its leading 1, which
  // is shifted out of the 16 bits.
  struct Case {
    const char* in;
    int16_t value;
    const char* cleaned;
  } cases[] = {
      {" 1f ", 0x1F, "1F"},       {"", 0, ""},    {"8000", -32768, "8000"}, {"FFFF", -1, "FFFF"},
      {"12345", 0x2345, "12345"}, {"G", 16, "G"}, {"$", -12, "$"}};
  for (const auto& c : cases) {
    std::string t = c.in;
    EXPECT_EQ(hexValue(t), c.value) << c.in;
    EXPECT_EQ(t, c.cleaned) << c.in;
  }
}

TEST(Numbers, MessagesWriteDecimalWithBlanksAndHexInCapitals) {
  EXPECT_EQ(dosNumber(76), " 76 ");
  EXPECT_EQ(dosNumber(-5), "-5 ");
  EXPECT_EQ(hexText(0x0A), "A");
  EXPECT_EQ(hexDigits(0x0A, 2), "0A");
  // Leading zeros up to the width; a wider value keeps all its digits.
  EXPECT_EQ(hexDigits(0, 2), "00");
  EXPECT_EQ(hexDigits(0xBEEF, 4), "BEEF");
  EXPECT_EQ(hexDigits(0x1F, 4), "001F");
  EXPECT_EQ(hexDigits(0x12345, 4), "12345");
}

}  // namespace
}  // namespace eepgm

namespace eepgm {
namespace {

// A prompt that waits for a key only, while the chip's bytes sit unread,
// still blocks: the run ends with the script instead of going round for
// ever.
TEST(PressAnyKey, BytesLeftUnreadDoNotKeepWakingTheWait) {
  TestHost m;
  std::string lastkey;
  test::RunResult r = test::runOn(m, [&](Platform& pf) {
    pf.serial.open("COM1: 9600,N,8,1,CS,DS,CD,BIN");
    m.line.arrive(std::string(1, '\0'));  // the chip's reset byte
    while (pf.serial.waiting() == 0) pf.waiter.wait(kNever);
    pressAnyKey(consoleOf(pf), lastkey);
  });
  // No key is queued, so the pause cannot return and the run can only stop when the script runs
  // out.
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(r.why, "the script has ended");
  // If the unread byte ended each wait at once, waitKey would circle between poll and wait and
  // drive this count up. The bound leaves room for a few ordinary waits.
  EXPECT_LT(m.waiter->idle_waits, 5);
}

}  // namespace
}  // namespace eepgm
