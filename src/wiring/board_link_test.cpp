// The real port on the link of a standalone board (build/eepgm-board): the
// board's control socket beside the link presses its Reset, and the board
// answers the bootstrap's requests over its pty.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "board/board.h"
#include "host/control_channel.h"
#include "host/serial_posix.h"
#include "support/board_child.h"
#include "support/temp_folder.h"

namespace eepgm {
namespace {

constexpr const char* kBootSpec = "COM1: 9600,N,8,1,CS,DS,CD,BIN";

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// The standalone board (build/eepgm-board) running as a child process, its
/// EEPROM kept in a folder of the test's own.
class BoardProcess {
 public:
  explicit BoardProcess(const std::string& program) {
    board_.start(program, {"--link", link()},
                 {{"HOME", home_.path()}, {"XDG_STATE_HOME", home_.path()}});
  }
  /// The link to the pty the board makes, and beside it its control socket.
  std::string link() const { return home_ / "com1"; }
  const std::string& pty() const { return board_.pty(); }

 private:
  test::TempFolder home_{"eepgm-board-home"};
  test::BoardChild board_;
};

/// Waits up to `limit` seconds for one byte from the port.
std::string awaitByte(Serial& port, double limit) {
  const double end = now() + limit;
  while (port.waiting() == 0 && now() < end) {
    pollfd pfd{port.pollFd(), POLLIN, 0};
    if (poll(&pfd, 1, 20) > 0) port.pollResult(pfd.revents);
  }
  return port.read(1);
}

TEST(BoardLink, TheStandaloneBoardAnswersOverItsPty) {
  const std::string program = std::string(EEPGM_BUILD_DIR) + "/eepgm-board";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
  BoardProcess far_end(program);
  ASSERT_FALSE(far_end.pty().empty()) << "the board printed no pty path";

  // A read request: page, low byte, $FF.  The answer is the cell: here a
  // bootstrap vector, a ROM cell that is neither 0 nor erased, as the board
  // model holds it.
  const board::Board model{board::Config{}};
  const std::string vector(1, static_cast<char>(model.peek(0x1FEE)));
  ASSERT_NE(vector[0], '\0');
  ASSERT_NE(vector[0], '\xFF');
  const std::string_view read_vector("\x1F\xEE\xFF", 3);

  PosixSerial port(far_end.link());
  port.open(kBootSpec);
  // The board's Reset, through its control socket beside the link: its
  // bootstrap ROM sends one byte.
  ControlReply reply;
  std::string error;
  ASSERT_TRUE(controlRequest(controlSocketPath(far_end.link()), "reset", 30.0, reply, error))
      << error;
  EXPECT_EQ(awaitByte(port, 30.0), std::string(1, static_cast<char>(board::Config{}.reset_byte)));
  // The next byte answers the request: an open that had reset the chip too
  // would have had its bootstrap ROM send a second reset byte before it.
  port.write(read_vector);
  EXPECT_EQ(awaitByte(port, 30.0), vector) << "the open resets nothing";
  port.close();
}

}  // namespace
}  // namespace eepgm
