#include "platform/pc_keyboard.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace eepgm::pc {
namespace {

std::string X(int scan) { return key::extended(scan); }
std::string C(int code) { return std::string(1, static_cast<char>(code)); }

// The keyboard's documented codes, in decimal as DOS programs test them:
// each named key alone, with Shift, with Ctrl and with Alt.
TEST(PcKeyboard, NamedKeysGiveTheDocumentedCodes) {
  struct Row {
    Named key;
    std::string normal, shift, ctrl, alt;
  };
  const std::vector<Row> rows = {
      {Named::kEsc, C(27), C(27), C(27), X(1)},
      {Named::kBackspace, C(8), C(8), C(127), X(14)},
      {Named::kTab, C(9), X(15), X(148), X(165)},
      {Named::kEnter, C(13), C(13), C(10), X(28)},
      {Named::kF1, X(key::kF1), X(84), X(94), X(104)},
      {Named::kF2, X(60), X(85), X(95), X(105)},
      {Named::kF5, X(key::kF5), X(88), X(98), X(108)},
      {Named::kF10, X(key::kF10), X(93), X(103), X(113)},
      {Named::kF11, X(key::kF11), X(135), X(137), X(139)},
      {Named::kF12, X(key::kF12), X(136), X(138), X(140)},
      {Named::kHome, X(key::kHome), X(key::kHome), X(119), X(151)},
      {Named::kUp, X(key::kUp), X(key::kUp), X(141), X(152)},
      {Named::kPageUp, X(key::kPageUp), X(key::kPageUp), X(132), X(153)},
      {Named::kLeft, X(key::kLeft), X(key::kLeft), X(115), X(155)},
      {Named::kRight, X(key::kRight), X(key::kRight), X(116), X(157)},
      {Named::kEnd, X(key::kEnd), X(key::kEnd), X(117), X(159)},
      {Named::kDown, X(key::kDown), X(key::kDown), X(145), X(160)},
      {Named::kPageDown, X(key::kPageDown), X(key::kPageDown), X(118), X(161)},
      {Named::kInsert, X(key::kInsert), X(key::kInsert), X(146), X(162)},
      {Named::kDelete, X(key::kDelete), X(key::kDelete), X(147), X(163)},
  };
  for (const Row& r : rows) {
    const int n = static_cast<int>(r.key);
    EXPECT_EQ(namedKey(r.key, 0), r.normal) << n;
    EXPECT_EQ(namedKey(r.key, kShift), r.shift) << n;
    EXPECT_EQ(namedKey(r.key, kCtrl), r.ctrl) << n;
    EXPECT_EQ(namedKey(r.key, kAlt), r.alt) << n;
    // Alt counts before Ctrl, Ctrl before Shift.
    EXPECT_EQ(namedKey(r.key, kAlt | kCtrl | kShift), r.alt) << n;
    EXPECT_EQ(namedKey(r.key, kCtrl | kShift), r.ctrl) << n;
  }
  // The function keys between, by their documented runs.
  for (int i = 0; i < 10; ++i) {
    const auto f = static_cast<Named>(static_cast<int>(Named::kF1) + i);
    EXPECT_EQ(namedKey(f, 0), X(59 + i));
    EXPECT_EQ(namedKey(f, kShift), X(84 + i));
    EXPECT_EQ(namedKey(f, kCtrl), X(94 + i));
    EXPECT_EQ(namedKey(f, kAlt), X(104 + i));
  }
}

TEST(PcKeyboard, CharacterKeys) {
  struct Case {
    char c;
    unsigned mods;
    std::string key;
  };
  const std::vector<Case> cases = {
      {'a', 0, "a"},       {'a', kShift, "A"},  {'A', 0, "A"},       {'a', kCtrl, C(1)},
      {'A', kCtrl, C(1)},  {'z', kCtrl, C(26)}, {'j', kCtrl, C(10)}, {'q', kAlt, X(16)},
      {'Q', kAlt, X(16)},  {'m', kAlt, X(50)},  {'x', kAlt, X(45)},  {'1', kAlt, X(120)},
      {'!', kAlt, X(120)}, {'0', kAlt, X(129)}, {'-', kAlt, X(130)}, {'=', kAlt, X(131)},
      {'/', kAlt, X(53)},  {'[', kAlt, X(26)},  {'2', kCtrl, X(3)},  {'@', kCtrl, X(3)},
      {'6', kCtrl, C(30)}, {'-', kCtrl, C(31)}, {'[', kCtrl, C(27)}, {'\\', kCtrl, C(28)},
      {'1', kCtrl, ""},    {';', kCtrl, ""},    {'1', kShift, "!"},  {'\'', kShift, "\""},
      {' ', kAlt, ""},     {'\x01', 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(charKey(c.c, c.mods), c.key) << "'" << c.c << "' with " << c.mods;
}

// What the chip receives must tell every combination apart: no two keys,
// and no two modifiers of one key, give the same extended key, except that
// the cursor and editing keys give the same with Shift as alone.
TEST(PcKeyboard, EveryExtendedKeyIsOneKeyAndModifier) {
  std::map<uint16_t, int> seen;
  for (const KeyRow& row : table()) {
    std::set<uint16_t> words;
    for (uint16_t word : {row.normal, row.shift, row.ctrl, row.alt})
      if (word != 0 && (word & 0xff) == 0) words.insert(word);
    // A character key's extended keys are its Alt form, and for the 2 key
    // also Ctrl-@.
    if (row.named == Named::kNone) {
      EXPECT_EQ(words.size(), 1u + (row.ctrl == 0x0300)) << row.ch;
    }
    for (uint16_t word : words) ++seen[word];
  }
  for (const auto& [word, count] : seen) EXPECT_EQ(count, 1) << std::hex << word;
  // Every character key has its Alt form, as an extended key.
  for (const KeyRow& row : table()) {
    if (row.named != Named::kNone) continue;
    EXPECT_NE(row.alt, 0) << row.ch;
    EXPECT_EQ(row.alt & 0xff, 0) << row.ch;
  }
}

TEST(PcKeyboard, MenusReadModifiedKeysAsTheKeyAlone) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {X(116), X(key::kRight)},
      {X(141), X(key::kUp)},
      {X(93), X(key::kF10)},
      {X(140), X(key::kF12)},
      {X(132), X(key::kPageUp)},
      {X(147), X(key::kDelete)},
      {C(10), C(13)},
      {X(28), C(13)},
      {X(key::kF10), X(key::kF10)},
      // Keys that are no named key with a modifier stay as they are.
      {X(45), X(45)},
      {X(3), X(3)},
      {X(15), X(15)},
      {C(127), C(127)},
      {"a", "a"},
      {C(27), C(27)},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(withoutModifiers(in), out);
}

}  // namespace
}  // namespace eepgm::pc
