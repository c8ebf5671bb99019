/*
 * Runs command strings on a Board built in the test and checks the replies together with what the
 * board's configuration or status shows afterwards. Time is a plain number handed to each call, so
 * the tests set the moment themselves. The first test ties the command list to the help text and
 * the manual page, the second works the switches and tries refusals, and the last makes keeping a
 * byte fail and looks for that in the status.
 */
#include "wiring/board_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace eepgm::board {
namespace {

// When there is no blank, find gives npos and substr takes the whole text: "help" stays "help", as
// "mem ADDR [LEN]" becomes "mem".
std::string verbOf(std::string_view syntax) {
  return std::string(syntax.substr(0, syntax.find(' ')));
}

// The one list of commands is what `help` answers, each of its commands is
// one the board takes, and the manual page describes each.
TEST(BoardCommands, TheListIsWhatHelpShowsTheBoardTakesAndTheManualDescribes) {
  Config config;
  config.eeprom_file.clear();
  Board board(config);
  const ControlReply help = runBoardCommand(board, "help", 0);
  ASSERT_TRUE(help.ok);
  EXPECT_EQ(help.text, boardCommandHelp());
  std::istringstream lines(boardCommandHelp("  "));
  // The indent of two counts towards the 79, so a help line itself may have at most 77 characters.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;

  std::ifstream file(EEPGM_SOURCE_DIR "/man/eepgm-board.1");
  ASSERT_TRUE(file);
  std::stringstream man;
  man << file.rdbuf();
  for (const BoardCommand& c : boardCommands()) {
    SCOPED_TRACE(c.syntax);
    // The two blanks mark the end of the syntax column; with one, "mem ADDR" would also be found
    // inside "mem ADDR [LEN]".
    EXPECT_NE(help.text.find(std::string(c.syntax) + "  "), std::string::npos) << help.text;
    // Refused for its arguments, if at all, never as a command the board
    // does not know.
    const std::string verb = verbOf(c.syntax);
    const ControlReply reply = runBoardCommand(board, verb, 0);
    EXPECT_EQ(reply.text.find("unknown command"), std::string::npos) << reply.text;
    // The heading of a paragraph: ".TP" and ".B reset", ".BR stop \", \" continue".
    EXPECT_TRUE(
        std::regex_search(man.str(), std::regex("\n\\.TP\n\\.B[RI]? [^\n]*\\b" + verb + "\\b")))
        << "man/eepgm-board.1 does not describe " << verb;
  }
}

TEST(BoardCommands, TheSwitchesAndResetThroughTheirCommands) {
  Config config;
  config.line_timing = false;
  config.eeprom_file.clear();
  Board board(config);
  double now = 10;
  board.connect({}, now);
  now += 1;
  EXPECT_EQ(board.available(now), 0u) << "no reset without the switch";

  EXPECT_TRUE(runBoardCommand(board, "reset", now).ok);
  // Up to 8 bytes are asked for, so equality also shows that no second one came. The literal "\0"
  // would compare as an empty string, hence the count.
  EXPECT_EQ(board.receive(8, now + 0.01), std::string(1, '\0')) << "the bootstrap's first byte";

  EXPECT_TRUE(runBoardCommand(board, "  switch   user ", now).ok);
  EXPECT_FALSE(board.config().bootstrap);
  EXPECT_TRUE(runBoardCommand(board, "erase off", now).ok);
  EXPECT_FALSE(board.config().erase);
  const ControlReply status = runBoardCommand(board, "status", now);
  EXPECT_TRUE(status.ok);
  // 11 characters for the switch, 9 for erase, two blanks and three of the next field make 25; the
  // rest of the status may vary.
  EXPECT_EQ(status.text.substr(0, 25), "switch=user erase=off chi");

  struct Refused {
    const char* command;
    const char* reason;
  };
  for (const Refused& r : {Refused{"", "no command"}, Refused{"reset now", "takes no arguments"},
                           Refused{"switch sideways", "user or bootstrap"},
                           Refused{"erase", "on or off"}, Refused{"fly", "unknown command"}}) {
    const ControlReply reply = runBoardCommand(board, r.command, now);
    EXPECT_FALSE(reply.ok) << r.command;
    EXPECT_NE(reply.text.find(r.reason), std::string::npos) << r.command << ": " << reply.text;
  }
  EXPECT_FALSE(board.config().bootstrap) << "a refused command changes nothing";
}

TEST(BoardCommands, StatusTellsOfAByteTheEepromFileCouldNotKeep) {
  const std::string dir = testing::TempDir() + "/status_not_kept";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/plain") << "x";  // a file where the folder should be
  Config config;
  config.line_timing = false;
  // A path that runs through a plain file cannot be opened even by root, whom withdrawn
  // permissions would not stop.
  config.eeprom_file = dir + "/plain/eeprom.bin";
  Board board(config);
  board.connect({}, 0);
  board.reset(0);
  // Takes what the reset sent, so that the later receive holds the echo alone.
  board.receive(8, 0);
  EXPECT_EQ(runBoardCommand(board, "status", 0).text.find("not kept"), std::string::npos);
  // Address $0800, high byte first, then the data $12. The length is given because the text
  // contains a zero byte. The expected echo is $12 with its bits inverted, $ED.
  board.send(std::string("\x08\x00\x12", 3), 0);
  EXPECT_EQ(board.receive(8, 0), "\xED") << "the echo inverted";
  const std::string status = runBoardCommand(board, "status", 0).text;
  EXPECT_NE(status.find("\nnot kept: "), std::string::npos) << status;
  EXPECT_NE(status.find("plain/eeprom.bin"), std::string::npos) << status;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace eepgm::board
