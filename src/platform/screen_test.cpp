#include "platform/screen.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace eepgm {
namespace {

TEST(Screen, TextWrapsAtColumn80AndAFullLineTakesOneLineEnd) {
  Screen s;
  s.locate(3, 75);
  s.print("abcdefgh");
  // Columns 75 to 80 take six letters; "g" triggers the wrap.
  EXPECT_EQ(s.rowTrimmed(3), std::string(74, ' ') + "abcdef");
  EXPECT_EQ(s.rowTrimmed(4), "gh");
  s.locate(5, 1);
  s.printLine(std::string(80, 'x'));
  s.print("next");
  EXPECT_EQ(s.rowTrimmed(6), "next");
}

TEST(Screen, LineEndOnTheRegionBottomScrollsOnlyTheRegion) {
  Screen s;
  s.locate(25, 1);
  s.print("status");
  s.locate(1, 1);
  s.print("top");
  s.locate(24, 1);
  s.printLine("last");
  EXPECT_EQ(s.rowTrimmed(1), "");
  EXPECT_EQ(s.rowTrimmed(23), "last");
  EXPECT_EQ(s.rowTrimmed(25), "status");
  EXPECT_EQ(s.row(), 24);
}

TEST(Screen, LineEndOnRow25ScrollsTheRegionAndReturnsIntoIt) {
  Screen s;
  s.locate(2, 1);
  s.print("two");
  s.locate(25, 1);
  s.printLine("prompt");
  // The scroll moved this text up from row 2.
  EXPECT_EQ(s.rowTrimmed(1), "two");
  EXPECT_EQ(s.rowTrimmed(25), "prompt");
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.col(), 1);
}

// A mirror moves its rows by the scrolls it has not seen when all of them
// came in one region: the count and the start of the region's run say so.
TEST(Screen, ScrollsAreCountedWithTheRegionTheyMoved) {
  Screen s;
  s.locate(24, 1);
  s.newline();
  s.newline();
  EXPECT_EQ(s.scrolls(), 2u);
  EXPECT_EQ(s.scrollRunStart(), 0u);
  EXPECT_EQ(s.scrolledTop(), 1);
  EXPECT_EQ(s.scrolledBottom(), 24);
  // A line end below the region scrolls the region too.
  s.locate(25, 1);
  s.newline();
  EXPECT_EQ(s.scrolls(), 3u);
  EXPECT_EQ(s.scrollRunStart(), 0u);
  // A new region starts a new run at its first scroll, not before.
  s.setRegion(5, 10);
  s.clear();
  EXPECT_EQ(s.scrollRunStart(), 0u);
  s.locate(10, 1);
  s.deviceWrite("\n\n");
  EXPECT_EQ(s.scrolls(), 5u);
  EXPECT_EQ(s.scrollRunStart(), 3u);
  EXPECT_EQ(s.scrolledTop(), 5);
  EXPECT_EQ(s.scrolledBottom(), 10);
  // Nothing else counts: moves, clears and line ends above the bottom.
  s.locate(5, 1);
  s.deviceWrite("\n\x0c\x1f\x0b");
  EXPECT_EQ(s.scrolls(), 5u);
}

TEST(Screen, CursorOffTheScreenIsIllegalFunctionCall) {
  Screen s;
  for (auto [r, c] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    try {
      s.locate(r, c);
      FAIL() << r << "," << c;
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), 5);
    }
  }
}

TEST(Screen, DeviceActsOnControlCharacters) {
  Screen s;
  s.setRegion(1, 23);
  // The backspace blanks "B", "C" takes column 2, and the tab fills columns 3 to 8.
  s.deviceWrite("AB\bC\tD");
  EXPECT_EQ(s.rowTrimmed(1), "AC      D");
  s.deviceWrite("\rx\x1c\x1cy\x1e\x1fz");
  EXPECT_EQ(s.rowTrimmed(2), "x  yz");
  // VT goes to the region's top without erasing, so only the "A" is replaced.
  s.deviceWrite("\x0bq");
  EXPECT_EQ(s.rowTrimmed(1), "qC      D");
  s.locate(25, 1);
  s.print("keep");
  s.deviceWrite("\x0c");
  EXPECT_EQ(s.rowTrimmed(1), "");
  EXPECT_EQ(s.rowTrimmed(25), "keep");
  EXPECT_EQ(s.row(), 1);
  s.deviceWrite("\a");
  EXPECT_EQ(s.beeps(), 1u);
}

}  // namespace
}  // namespace eepgm
