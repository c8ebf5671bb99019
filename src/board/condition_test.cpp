// A breakpoint's condition as a board with other symbols (or none) is to
// take it: its plain text names every place and value by its number, and
// means the same there.

#include <gtest/gtest.h>

#include <string>

#include "board/debugger.h"
#include "board/symbols.h"

namespace eepgm::board {
namespace {

const std::string kDemo = std::string(EEPGM_SOURCE_DIR) + "/tests/fixtures/demo.s19";

TEST(BoardCondition, ItsPlainTextNamesNothingAndReadsTheSameWithoutSymbols) {
  Symbols demo;
  ASSERT_EQ(demo.load(kDemo), "");
  const Symbols none;
  struct Case {
    const char* text;
    const char* plain;
  };
  const Case cases[] = {
      {"X == 3 && [SCSR] != 0", "X == $03 && [$0010] != $00"},
      {"pc >= hello+1 && sp < $FF", "PC >= $081F && SP < $FF"},
      {"CC <= E9 && h == 1 && i != 0", "CC <= $E9 && H == $01 && I != $00"},
      {"n > 0 && z < 1 && c >= 0 && [wait+1] == 10",
       "N > $00 && Z < $01 && C >= $00 && [$0810] == $10"},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<Condition> named = Condition::parse(c.text, demo, why);
    ASSERT_TRUE(named) << c.text << ": " << why;
    EXPECT_EQ(named->plainText(), c.plain);
    const std::optional<Condition> plain = Condition::parse(named->plainText(), none, why);
    ASSERT_TRUE(plain) << c.plain << ": " << why;
    EXPECT_EQ(plain->plainText(), c.plain);
  }

  // Both hold where the first does, and not where it does not.
  std::string why;
  const Condition named = *Condition::parse("X == 3 && [SCSR] != 0", demo, why);
  const Condition plain = *Condition::parse(named.plainText(), none, why);
  const auto scsr = [](uint8_t v) {
    return [v](uint16_t a) -> uint8_t { return a == 0x10 ? v : 0; };
  };
  Cpu6805::Registers r{};
  r.x = 3;
  EXPECT_TRUE(named.holds(r, scsr(0xC0)));
  EXPECT_TRUE(plain.holds(r, scsr(0xC0)));
  EXPECT_FALSE(plain.holds(r, scsr(0)));
  r.x = 4;
  EXPECT_FALSE(plain.holds(r, scsr(0xC0)));
}

}  // namespace
}  // namespace eepgm::board
