/*
 * Checks the user settings from the smallest piece up: one reset method's text, a whole settings
 * text, the path of the file, the choice of port, and last a read from disk. The parsers report
 * trouble as text beside their result, so the tests compare both what was kept and what was
 * complained about. Only the last test touches the disk, in a scratch folder of its own.
 */
#include "host/user_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace eepgm {
namespace {

using Line = ResetMethod::Line;

TEST(UserSettings, ResetMethodsAndTheirPulses) {
  struct Case {
    const char* text;
    bool good;
    ResetMethod method;
  };
  // A method without a number gets a pulse of 100, and a given one must lie in 1 to 10000: both
  // ends are accepted here, 0 and 10001 refused.
  const Case cases[] = {
      {"none", true, {}},
      {"dtr", true, {Line::kDtr, false, 100}},
      {"rts:50", true, {Line::kRts, false, 50}},
      {"!dtr:1", true, {Line::kDtr, true, 1}},
      {"!rts", true, {Line::kRts, true, 100}},
      {"!rts:10000", true, {Line::kRts, true, 10000}},
      {"DTR", false, {}},
      {"dtr:", false, {}},
      {"dtr:0", false, {}},
      {"dtr:10001", false, {}},
      {"dtr:5ms", false, {}},
      {"dtr:-5", false, {}},
      {"none:50", false, {}},
      {"!none", false, {}},
      {"!!dtr", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<ResetMethod> got = parseResetMethod(c.text, why);
    EXPECT_EQ(got.has_value(), c.good) << c.text << ": " << why;
    if (got) {
      EXPECT_EQ(*got, c.method) << c.text;
    } else {
      // A refusal must quote the whole text in its reason, even an empty one, which shows as a
      // bare pair of quotes.
      EXPECT_NE(why.find(std::string("\"") + c.text + "\""), std::string::npos) << why;
    }
  }
}

TEST(UserSettings, EachBadLineIsNamedByNumberAndTheRestStillCounts) {
  const std::string text =
      "# the adapter on the bench\n"
      "\n"
      "com1 = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601-if00-port0\r\n"
      "reset=dtx\n"
      "just words\n"
      "colour=blue\n"
      "reset=!rts:40\n"
      "  # indented comment\n"
      "log=session.log\n"
      "terminal-keys=pc\n"
      "reconnect=yes\n"
      "com1=\n";
  const UserSettingsRead read = parseUserSettings(text, "eepgm.conf");
  EXPECT_EQ(read.settings.com1, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601-if00-port0");
  EXPECT_EQ(read.settings.reset, (ResetMethod{Line::kRts, true, 40}));
  EXPECT_EQ(read.settings.log, "session.log");
  EXPECT_EQ(read.settings.terminal_keys, "pc");
  EXPECT_EQ(read.settings.reconnect, "yes");
  // Stops the test on a wrong count, since the lines below index the complaints.
  ASSERT_EQ(read.complaints.size(), 4u);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix and
  // leaves the rest of the wording free.
  EXPECT_EQ(read.complaints[0].rfind("eepgm.conf:4: \"dtx\" is no reset method", 0), 0u)
      << read.complaints[0];
  EXPECT_EQ(read.complaints[1], "eepgm.conf:5: \"just words\" is no key=value line");
  EXPECT_EQ(read.complaints[2].rfind("eepgm.conf:6: unknown key \"colour\"", 0), 0u)
      << read.complaints[2];
  EXPECT_EQ(read.complaints[3], "eepgm.conf:12: com1= needs a port");
}

TEST(UserSettings, TheFileIsFoundByTheBaseDirectoryRules) {
  EXPECT_EQ(userSettingsPath("/x/cfg", "/home/u"), "/x/cfg/eepgm/eepgm.conf");
  EXPECT_EQ(userSettingsPath("", "/home/u"), "/home/u/.config/eepgm/eepgm.conf");
  // A relative base directory is passed over just like an empty or null one.
  EXPECT_EQ(userSettingsPath("relative", "/home/u"), "/home/u/.config/eepgm/eepgm.conf");
  EXPECT_EQ(userSettingsPath(nullptr, "/home/u"), "/home/u/.config/eepgm/eepgm.conf");
  EXPECT_EQ(userSettingsPath(nullptr, nullptr), "");
}

TEST(UserSettings, TheEnvironmentWinsOverTheFileWhichWinsOverTheBuiltInBoard) {
  UserSettings s;
  EXPECT_EQ(com1Port(nullptr, s), "sim");
  s.com1 = "/dev/serial/by-id/usb-x";
  EXPECT_EQ(com1Port(nullptr, s), "/dev/serial/by-id/usb-x");
  EXPECT_EQ(com1Port("/dev/ttyUSB3", s), "/dev/ttyUSB3");
  EXPECT_EQ(com1Port("sim", s), "sim");
}

TEST(UserSettings, AMissingFileIsNoFaultAnUnreadableOneIsNamed) {
  namespace fs = std::filesystem;
  const test::TempFolder scratch("eepgm-settings");
  const fs::path dir = scratch.path();
  const UserSettingsRead missing = readUserSettings((dir / "none.conf").string());
  EXPECT_TRUE(missing.complaints.empty());
  EXPECT_FALSE(missing.settings.com1);

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // read.
  std::ofstream(dir / "eepgm.conf") << "com1=/dev/ttyACM0\nbogus\n";
  const UserSettingsRead read = readUserSettings((dir / "eepgm.conf").string());
  EXPECT_EQ(read.settings.com1, "/dev/ttyACM0");
  ASSERT_EQ(read.complaints.size(), 1u);
  EXPECT_EQ(read.complaints[0].rfind((dir / "eepgm.conf").string() + ":2: ", 0), 0u);

  // A folder exists but yields no text, so unlike the missing file it must bring a complaint.
  fs::create_directory(dir / "folder.conf");
  const UserSettingsRead folder = readUserSettings((dir / "folder.conf").string());
  ASSERT_EQ(folder.complaints.size(), 1u);
  EXPECT_NE(folder.complaints[0].find("cannot be read"), std::string::npos) << folder.complaints[0];
}

}  // namespace
}  // namespace eepgm
