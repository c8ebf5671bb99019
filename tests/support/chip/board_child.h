#pragma once
// The standalone board (build/eepgm-board) as a child process of a test:
// no terminal on its input, so it shows no panel, and the first line it
// prints, the path of the pty it serves, read before the test goes on.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace eepgm::test {

class BoardChild {
 public:
  BoardChild() = default;
  /// Ends a board still running, as stop() does.
  ~BoardChild();
  BoardChild(const BoardChild&) = delete;
  BoardChild& operator=(const BoardChild&) = delete;

  /// Starts `program` with `args`, `env`'s variables (name, value) set in
  /// its environment, and waits up to `seconds` for the pty's path it
  /// prints first; false when it printed none (a board that started is
  /// still ended by stop()).
  bool start(const std::string& program, std::vector<std::string> args,
             const std::vector<std::pair<std::string, std::string>>& env = {}, double seconds = 60);
  /// Ends the board as a user would, with SIGTERM, and returns its wait
  /// status; -1 when none runs.
  int stop();

  /// The path of the pty the board printed; "" before it did.
  const std::string& pty() const { return pty_; }
  /// The board's process id; -1 when none runs.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string pty_;
};

/// Opens `path` as a serial port is opened: raw, 9600 baud, 8N1, not
/// blocking; -1 when it cannot be opened.
int openRawPort(const std::string& path);

}  // namespace eepgm::test
