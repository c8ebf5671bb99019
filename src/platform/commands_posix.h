#pragma once
// The command runner of the real machine: /bin/sh -c for command texts and
// the user's own shell for "command", each with the terminal handed over.

#include "platform/commands.h"

namespace eepgm {

class Display;
class Signals;

class PosixCommands : public Commands {
 public:
  PosixCommands(Screen& screen, Keyboard& keyboard, Waiter& waiter, Files& files, Display& display);

 protected:
  /// Runs `shell_text` with /bin/sh -c in the program's current directory.
  void runShell(const std::string& shell_text, const std::string& dos_text) override;
  /// Runs $SHELL (else /bin/sh) until the user leaves it.
  void runInteractive() override;

 private:
  /// Hands the terminal over, runs `argv` (argv[0] is the program's path)
  /// in a child process and waits for it, then takes the terminal back.
  /// `banner` is written to the terminal by the child before it starts.
  void runChild(const std::vector<std::string>& argv, const std::string& banner);

  Display& display_;
};

}  // namespace eepgm
