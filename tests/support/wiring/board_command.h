#pragma once
// The board's control commands as a test gives them: one it expects taken,
// one it expects refused, each failing the test when the board answers the
// other way.

#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "wiring/board_commands.h"

namespace eepgm::test {

/// `command`'s output on `board` at `now`; a failure when it is refused.
inline std::string taken(board::Board& board, const std::string& command, double now) {
  const ControlReply r = board::runBoardCommand(board, command, now);
  EXPECT_TRUE(r.ok) << command << ": " << r.text;
  return r.text;
}

/// Why `board` refuses `command` at `now`; a failure when it is taken.
inline std::string refused(board::Board& board, const std::string& command, double now) {
  const ControlReply r = board::runBoardCommand(board, command, now);
  EXPECT_FALSE(r.ok) << command << ": " << r.text;
  return r.text;
}

}  // namespace eepgm::test
