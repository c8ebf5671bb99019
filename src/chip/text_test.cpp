#include "chip/text.h"

#include <gtest/gtest.h>

namespace eepgm {
namespace {

TEST(Text, TrimCutsOnlyTheGivenCharactersAtTheEnds) {
  struct Case {
    std::string_view text, cut, both, left, right;
  };
  const Case cases[] = {
      {"  a b  ", " ", "a b", "a b  ", "  a b"},
      {"\t a\t", " ", "\t a\t", "\t a\t", "\t a\t"},
      {"\t a\t", kBlanks, "a", "a\t", "\t a"},
      {"    ", " ", "", "", ""},
      {"", " ", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.text, c.cut), c.both) << '"' << c.text << '"';
    EXPECT_EQ(trimLeft(c.text, c.cut), c.left) << '"' << c.text << '"';
    EXPECT_EQ(trimRight(c.text, c.cut), c.right) << '"' << c.text << '"';
  }
}

TEST(Text, UpperTurnsOnlyAToZ) {
  // Code-page bytes (an accented letter) and signs stay as they are.
  EXPECT_EQ(upper("com1: 9600,n,8,1 z{\x82}"), "COM1: 9600,N,8,1 Z{\x82}");
}

}  // namespace
}  // namespace eepgm
