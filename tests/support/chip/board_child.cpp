#include "support/board_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace eepgm::test {

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

BoardChild::~BoardChild() { stop(); }

bool BoardChild::start(const std::string& program, std::vector<std::string> args,
                       const std::vector<std::pair<std::string, std::string>>& env,
                       double seconds) {
  stop();
  pty_.clear();
  // Close-on-exec, so that a child another thread of the test starts
  // meanwhile does not take the pipe with it and hold it open.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  std::string exe = program;
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  if (pid_ == 0) {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    // The copies dup2 makes have no close-on-exec: the board keeps them.
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    if (null > STDERR_FILENO) ::close(null);
    ::dup2(out[1], STDOUT_FILENO);
    std::vector<char*> argv{exe.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  const double end = now() + seconds;
  while (text.find('\n') == std::string::npos) {
    const double left = end - now();
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buf[256];
    const ssize_t r = ::read(out[0], buf, sizeof buf);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) break;  // it ended, or closed its output, before a line
    text.append(buf, static_cast<std::size_t>(r));
  }
  // The board writes nothing more there; a write after this close would
  // be refused, not fatal, as it ignores SIGPIPE.
  ::close(out[0]);
  const std::size_t eol = text.find('\n');
  if (eol == std::string::npos || eol == 0) return false;
  pty_ = text.substr(0, eol);
  return true;
}

int BoardChild::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

int openRawPort(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fd;
  termios t;
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, B9600);
  ::cfsetospeed(&t, B9600);
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

}  // namespace eepgm::test
