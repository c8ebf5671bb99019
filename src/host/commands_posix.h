#pragma once
// The command runner of the real machine: /bin/sh -c for command texts and
// the user's own shell for "command", each with the terminal handed over.

#include "platform/commands.h"

namespace eepgm {

class PollClient;
class TermDisplay;

class PosixCommands : public Commands {
 public:
  PosixCommands(Screen& screen, Keyboard& keyboard, Waiter& waiter, Files& files,
                TermDisplay& display);

  /// Serves `client`'s descriptors while a child runs (nullptr: none): the
  /// built-in board's control channel answers its clients, an editor's
  /// debug adapter among them, while the DOS window or the editor is open.
  void setPollClient(PollClient* client) { client_ = client; }

 protected:
  /// Runs `shell_text` with /bin/sh -c in the program's current directory.
  bool runShell(const std::string& shell_text, const std::string& dos_text, Pause pause) override;
  /// Runs $SHELL (else /bin/sh) until the user leaves it, on a cleared
  /// terminal that first says how to leave.
  bool runInteractive() override;

 private:
  /// How a child ended.
  struct Ending {
    bool started = false;  // it ran: the program was found and executed
    int status = 0;        // its exit status, or 128 + the signal that ended it
    int signal = 0;        // the signal that ended it, or 0
  };
  /// Hands the terminal over, runs `argv` (argv[0] is the program's path)
  /// in a child process and waits for it; the terminal stays handed over.
  /// `banner`, when not empty, is written on the cleared terminal first.
  Ending runChild(const std::vector<std::string>& argv, const std::string& banner);
  /// Holds what the child left on the terminal until a key is pressed,
  /// with a line that says how it ended.
  void holdOutput(const Ending& ending);
  /// Takes the terminal back and redraws the program's screen.
  void takeBack();

  TermDisplay& display_;
  PollClient* client_ = nullptr;
  // The host could not make a child process (errno), or 0.
  int fork_error_ = 0;
};

}  // namespace eepgm
