/*
 * Checks browserLine alone, with no screen or listing file, through a table of lines and their
 * narrowed forms. The rows cover the edges of the column cut, the tabs and the limit of 80
 * columns, and the order in which these three apply.
 */
#include "tools/listing_browser.h"

#include <gtest/gtest.h>

#include <string>

namespace eepgm {
namespace {

TEST(ListingBrowserLine, CutsTheBlankRunExpandsTabsAndKeeps80Columns) {
  const std::string code = "   0800 A6 7D       ";  // 20 columns, the 20th blank
  const std::string ten = std::string(10, ' ');
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // In the first row the first non-blank from index 19 on is at index 29, so the nine characters
  // at 20 to 28 go. Thirty tabs become 90 blanks and then 80. In the long row 129 characters lose
  // 9 and are cut to 80, leaving 60 of the "q".
  const Case cases[] = {
      {"ten blanks in 20-29: nine go", code + std::string(9, ' ') + "[ 2] lda", code + "[ 2] lda"},
      {"exactly 29 long, all blank from 20", std::string(19, 'x') + ten,
       std::string(19, 'x') + " "},
      {"28 long is never cut", std::string(19, 'x') + std::string(9, ' '),
       std::string(19, 'x') + std::string(9, ' ')},
      {"a character in column 29", std::string(19, 'x') + std::string(9, ' ') + "y",
       std::string(19, 'x') + std::string(9, ' ') + "y"},
      {"a character in column 20", std::string(19, 'x') + "y" + std::string(9, ' ') + "z",
       std::string(19, 'x') + "y" + std::string(9, ' ') + "z"},
      {"a tab in 20-29 is not cut, then expanded", std::string(19, 'x') + "    \t     z",
       std::string(19, 'x') + "       " + "     z"},
      {"tabs become three blanks", "\ta\tb", "   a   b"},
      {"a tab before the run counts as one column", "\t" + std::string(18, 'x') + ten + "z",
       "   " + std::string(18, 'x') + " z"},
      {"cut to 80 after the tabs", std::string(30, '\t'), std::string(80, ' ')},
      {"long line cut after the column cut", code + std::string(9, ' ') + std::string(100, 'q'),
       code + std::string(60, 'q')},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(browserLine(c.in), c.out);
  }
}

}  // namespace
}  // namespace eepgm
