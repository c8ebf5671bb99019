#pragma once
// The DOS command interpreter, as a small runner.
//
// "cd" (also written "cd\X" or " cd"), "del NAME" and "dir PATTERN/p" are
// done by the program itself, on its own current directory, and never pass
// through a shell; "command" starts the user's interactive shell; every other
// text goes to /bin/sh -c with the terminal handed over and taken back.  A
// command is built from pieces, so that a program named by the user's own
// settings reaches the shell as written, while a name the user typed goes in
// as one quoted argument and never as shell syntax.

#include <string>
#include <string_view>
#include <vector>

namespace eepgm {

class Files;
class Keyboard;
class Screen;
class Waiter;

class CommandText {
 public:
  CommandText() = default;
  /// Starts with a text that reaches the shell as written.
  explicit CommandText(std::string_view raw_text) { raw(raw_text); }
  /// Appends text that reaches the shell as written (a program the settings
  /// name, a redirection the program itself writes).
  CommandText& raw(std::string_view text);
  /// Appends a DOS file name the user chose: mapped to its host path and
  /// quoted as one argument.
  CommandText& path(std::string_view dos_name);

  /// The command as the DOS interpreter would read it.
  std::string dos() const;
  /// The command for /bin/sh -c.
  std::string shell(const Files& files) const;

 private:
  struct Piece {
    bool is_path;
    std::string text;
  };
  std::vector<Piece> pieces_;
};

/// Quotes a text as one argument for /bin/sh.
std::string shellQuote(std::string_view text);

/// When a command's own output is held on the terminal, with a
/// press-any-key pause, before the program takes its screen back.
enum class Pause {
  kOnFailure,  // when it ends with a status other than 0, or cannot start
  kAlways,     // after every run (a command whose output is what it is for)
};

class Commands {
 public:
  Commands(Screen& screen, Keyboard& keyboard, Waiter& waiter, Files& files);
  virtual ~Commands() = default;

  /// Runs a command text and waits for it to end.  A command's own failures
  /// are its own: they show on the screen (or in the shell's output) and are
  /// not reported back.  A command that goes to the host's shell writes on
  /// the terminal as the shell has it, outside the program's screen; when
  /// `pause` says so, that output stays there with a press-any-key pause
  /// until the user has read it.  The user's interactive shell ("command")
  /// pauses only when it cannot start: its status is that of the last
  /// command typed in it.  Returns true when the pause was shown, so that a
  /// caller does not ask for a second key.  (The test set's runner records
  /// every command here.)
  virtual bool run(const CommandText& command, Pause pause = Pause::kOnFailure);
  bool run(std::string_view raw_text, Pause pause = Pause::kOnFailure) {
    return run(CommandText(raw_text), pause);
  }

 protected:
  /// Runs a text through /bin/sh -c in the program's current directory,
  /// with the terminal handed over, and pauses as `pause` says.  Returns
  /// true when it paused.
  virtual bool runShell(const std::string& shell_text, const std::string& dos_text,
                        Pause pause) = 0;
  /// Starts the user's interactive shell and waits until the user leaves
  /// it.  Returns true when it paused, the shell not having started.
  virtual bool runInteractive() = 0;

  Screen& screen_;
  Keyboard& keyboard_;
  Waiter& waiter_;
  Files& files_;

 private:
  void cd(std::string_view dir);
  void del(std::string_view name);
  void dir(std::string_view arg);
};

}  // namespace eepgm
