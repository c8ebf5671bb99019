// The real port on the link of a standalone board (build/eepgm-board): the
// board's control socket beside the link presses its Reset, and the board
// answers the bootstrap's requests over its pty.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/board.h"
#include "host/control_channel.h"
#include "host/serial_posix.h"
#include "support/temp_folder.h"

namespace eepgm {
namespace {

constexpr const char* kBootSpec = "COM1: 9600,N,8,1,CS,DS,CD,BIN";

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// The standalone board (build/eepgm-board) running as a child process, its
/// EEPROM kept in a folder of the test's own.  The path of its pty is the
/// first /dev/ path it prints.
class BoardProcess {
 public:
  explicit BoardProcess(const std::string& program) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setenv("HOME", home_.path().c_str(), 1);
      setenv("XDG_STATE_HOME", home_.path().c_str(), 1);
      const int null = ::open("/dev/null", O_RDONLY);  // no panel
      dup2(null, STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      execl(program.c_str(), program.c_str(), "--link", link().c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(out[1]);
    std::string text;
    const double end = now() + 60.0;
    while (pty_.empty() && now() < end) {
      pollfd pfd{out[0], POLLIN, 0};
      if (poll(&pfd, 1, 50) <= 0) continue;
      char buf[256];
      ssize_t r = ::read(out[0], buf, sizeof buf);
      if (r <= 0) break;
      text.append(buf, static_cast<std::size_t>(r));
      std::size_t at = text.find("/dev/");
      if (at == std::string::npos) continue;
      std::size_t stop = text.find_first_of(" \t\r\n", at);
      if (stop != std::string::npos) pty_ = text.substr(at, stop - at);
    }
    out_ = out[0];
  }
  /// The link to the pty the board makes, and beside it its control socket.
  std::string link() const { return home_ / "com1"; }
  ~BoardProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;
  const std::string& pty() const { return pty_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  test::TempFolder home_{"eepgm-board-home"};
  std::string pty_;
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
