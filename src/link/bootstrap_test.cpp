#include "link/bootstrap.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_host.h"

namespace eepgm::bootstrap {
namespace {

// A port with no reset line answers the wait with the byte there.
TEST(LinkFirstByte, APortWithNoResetLineAnswersWithTheByteThere) {
  test::TestHost m;
  Line l{m.line, *m.waiter, m.clock};
  l.serial.open(kPortSpec);
  m.line.arrive("\x32");
  EXPECT_EQ(awaitFirstByte(l, 2.0), FirstByte::kArrived);
  EXPECT_EQ(m.line.received, "\x32");
}

// The bytes that answer a wait on a port that cannot tell the board's
// switch: a run of text is a program's, anything shorter or not all text
// is the bootstrap's first byte and what follows it, left for the caller.
TEST(LinkFirstByte, ARunOfTextIsAProgramsAndFewerBytesStillAnswer) {
  struct Case {
    std::string arrive;
    bool own_program;
    std::size_t left;  // waiting after an answer
  };
  const Case cases[] = {
      {"AB", false, 1},        {"ABCD", false, 3}, {std::string("\0Hello\r\n", 8), false, 7},
      {"ABCD\x01", false, 0},  {"ABCDE", true, 0}, {"Hello from eepgm!\r\n", true, 0},
      {"\r\n\r\nok", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arrive));
    test::TestHost m;
    test::ScriptedLine& line = m.line;
    Line l{line, *m.waiter, m.clock};
    l.serial.open(kPortSpec);
    line.arrive(c.arrive);
    std::vector<OwnProgram> told;
    Heard heard;
    const FirstByte got = awaitFirstByte(
        l, 2.0, {},
        [&](OwnProgram why) {
          told.push_back(why);
          return true;
        },
        false, &heard);
    if (c.own_program) {
      EXPECT_EQ(got, FirstByte::kSilent) << "the wait went on";
      EXPECT_EQ(told, std::vector<OwnProgram>{OwnProgram::kTextArrived});
      EXPECT_EQ(line.waiting(), 0u) << "the run dropped";
      // All of it is heard, the first eight bytes kept.
      EXPECT_EQ(heard.count, c.arrive.size());
      EXPECT_EQ(heard.first, c.arrive.substr(0, Heard::kKept));
    } else {
      EXPECT_EQ(got, FirstByte::kArrived);
      EXPECT_TRUE(told.empty());
      EXPECT_EQ(line.waiting(), c.left);
      EXPECT_EQ(heard.count, 0u);
    }
  }
}

}  // namespace
}  // namespace eepgm::bootstrap
