#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/serial.h"

namespace eepgm {
namespace {

struct Accepted {
  const char* text;
  chip::LineFormat params;
};

// Texts that open, with the line they set up.
const Accepted kAccepted[] = {
    // The bootstrap's text, and the same in small letters as the EEPROM
    // programmer writes it.
    {"COM1: 9600,N,8,1,CS,DS,CD,BIN", {9600, 'N', 8, 1, true}},
    {"com1: 9600,n,8,1,cs,ds,cd,bin", {9600, 'N', 8, 1, true}},
    // Empty fields take 300, E, 7, 1.
    {"COM1: 1200,,,,CS,DS,CD,BIN", {1200, 'E', 7, 1, true}},
    {"COM1: 1200,,,", {1200, 'E', 7, 1, false}},
    {"COM1:", {300, 'E', 7, 1, false}},
    {"COM1: ,O,,2", {300, 'O', 7, 2, false}},
    // The terminal's default parameters and the other parities.
    {"COM1: 9600,E,7,1,CS,DS,CD,BIN", {9600, 'E', 7, 1, true}},
    {"COM1: 4800,o,5,2", {4800, 'O', 5, 2, false}},
    {"COM1: 19200,M,6,1", {19200, 'M', 6, 1, false}},
    {"COM1: 115200,s,8,2", {115200, 'S', 8, 2, false}},
    // Blanks around the fields, no blank behind the colon, numbered options.
    {"  COM1:2400 , N , 8 , 1 , CS500 , DS0 , CD ,BIN ", {2400, 'N', 8, 1, true}},
    {"COM1: 9600,N,8,1,RS,CS,DS,CD,LF,PE,OP100,TB512,RB256", {9600, 'N', 8, 1, false}},
    {"COM1: 9600,N,8,1,ASC", {9600, 'N', 8, 1, false}},
    {"COM1: 9600,N,8,1,,BIN", {9600, 'N', 8, 1, true}},
};

TEST(PortSpec, AcceptedTextsSetTheLine) {
  for (const Accepted& c : kAccepted) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parsePortSpec(c.text), c.params);
  }
}

struct Refused {
  const char* text;
  int error;
  const char* reason_part;  // a piece of the reason the user is shown
};

const Refused kRefused[] = {
    // The terminal's answer "1200" alone: CS lands in the parity field.
    {"COM1: 1200,CS,DS,CD,BIN", 64, "parity \"CS\""},
    // Three fields only: CS lands in the stop bits.
    {"COM1: 9600,N,8,CS,DS,CD,BIN", 64, "stop bits \"CS\""},
    {"COM1: 9600,X,8,1,CS,DS,CD,BIN", 64, "parity \"X\""},
    {"COM1: 9600,NO,8,1", 64, "parity \"NO\""},
    {"COM1: 9600,N,9,1,BIN", 64, "data bits \"9\""},
    {"COM1: 9600,N,4,1", 64, "data bits \"4\""},
    {"COM1: 9600,N,8,3,BIN", 64, "stop bits \"3\""},
    {"COM1: 9600,N,8,1.5", 64, "stop bits \"1.5\""},
    {"COM1: 96OO,N,8,1", 64, "baud rate \"96OO\" is not a number"},
    {"COM1: -9600,N,8,1", 64, "baud rate \"-9600\""},
    {"COM1: 9 600,N,8,1", 64, "baud rate \"9 600\""},
    {"COM1: 99999999999,N,8,1", 64, "baud rate"},
    {"COM1: 14400,N,8,1", 64, "baud rate 14400 is not offered"},
    {"COM1: 0,N,8,1", 64, "baud rate 0 is not offered"},
    {"COM1: 9600,N,8,1,XX", 64, "option \"XX\""},
    {"COM1: 9600,N,8,1,CSX", 64, "option \"CSX\""},
    {"COM1: 9600,N,8,1,BIN,ASC", 64, "BIN and ASC"},
    {"COM1 9600,N,8,1", 64, "not a COM port"},
    {"COM: 9600,N,8,1", 64, "not a COM port"},
    {"LPT1: 9600,N,8,1", 64, "not a COM port"},
    {"", 64, "not a COM port"},
    // A port this machine does not have.
    {"COM2: 9600,N,8,1,CS,DS,CD,BIN", 68, "COM2"},
    {"com3:", 68, "COM3"},
    {"COM10: 9600", 68, "COM10"},
};

TEST(PortSpec, RefusedTextsGiveTheirErrorAndReason) {
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(c.text);
    try {
      parsePortSpec(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), c.error);
      EXPECT_NE(e.reason().find(c.reason_part), std::string::npos) << e.reason();
    }
  }
}

TEST(PortSpec, DescribeGivesTheLineFields) {
  EXPECT_EQ(describeParams(parsePortSpec("com1: 1200,,,,cs,ds,cd,bin")), "1200,E,7,1");
  EXPECT_EQ(describeParams(parsePortSpec("COM1: 9600,n,8,2")), "9600,N,8,2");
}

}  // namespace
}  // namespace eepgm
