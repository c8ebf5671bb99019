/*
 * Checks the shared string helpers on literal inputs: trimming, capitals and the wrapping of
 * two-column text, with edge cases such as empty and all-blank strings.
 */
#include "chip/text.h"

#include <gtest/gtest.h>

namespace eepgm {
namespace {

TEST(Text, TrimCutsOnlyTheGivenCharactersAtTheEnds) {
  struct Case {
    std::string_view text, cut, both, left, right;
  };
  // The same tabbed text under two cuts shows that a tab stops the trimming unless the cut names
  // it.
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

TEST(Text, TwoColumnsPadsTheLeftAndWrapsTheRightUnderItself) {
  EXPECT_EQ(twoColumns("reset", "press it", 8, 79), "reset   press it\n");
  EXPECT_EQ(twoColumns("a-long-left", "x", 8, 79), "a-long-left x\n") << "one blank at least";
  // With "one two" the first line has 11 characters; " three" would make 17, over 13, and "four"
  // after "three" would make 14.
  EXPECT_EQ(twoColumns("ab", "one two three four", 4, 13), "ab  one two\n    three\n    four\n");
  EXPECT_EQ(twoColumns("ab", "", 4, 13), "ab  \n");
}

}  // namespace
}  // namespace eepgm
