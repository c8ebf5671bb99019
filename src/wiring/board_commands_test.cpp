#include "wiring/board_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace eepgm::board {
namespace {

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
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;

  std::ifstream file(EEPGM_SOURCE_DIR "/man/eepgm-board.1");
  ASSERT_TRUE(file);
  std::stringstream man;
  man << file.rdbuf();
  for (const BoardCommand& c : boardCommands()) {
    SCOPED_TRACE(c.syntax);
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

}  // namespace
}  // namespace eepgm::board
