/*
 * Builds the simulated board, then the serial port and controls that refer to it, and plugs both
 * into the machine's platform.
 */
#include "support/test_platform.h"

namespace eepgm::test {

board::Config TestMachine::defaultBoard() {
  board::Config c;
  c.line_timing = false;
  return c;
}

TestMachine::TestMachine(board::Config board_config) {
  board = std::make_unique<board::Board>(std::move(board_config));
  serial = std::make_unique<SimSerial>(*board, clock);
  controls = std::make_unique<SimControls>(*board, *serial, clock);
  plug(*serial, controls.get());
}

}  // namespace eepgm::test
