#pragma once
// The whole program's test machine: the platform's test set and the program
// state (support/state_host.h) with the simulated board on COM1.

#include <memory>
#include <string>

#include "board/board.h"
#include "support/state_host.h"
#include "wiring/serial_sim.h"

namespace eepgm::test {

class TestMachine : public StateHost {
 public:
  explicit TestMachine(board::Config board_config = defaultBoard());

  static board::Config defaultBoard();

  std::unique_ptr<board::Board> board;
  std::unique_ptr<SimSerial> serial;
  /// The built-in board's controls, which the machine's platform has.
  std::unique_ptr<SimControls> controls;
  /// The assembler wrapper that the program is told came with it.
  std::string offered_assembler;
};

}  // namespace eepgm::test
