#include "platform/commands_posix.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/signals_posix.h"

namespace eepgm {

PosixCommands::PosixCommands(Screen& screen, Keyboard& keyboard, Waiter& waiter, Files& files,
                             Display& display)
    : Commands(screen, keyboard, waiter, files), display_(display) {}

void PosixCommands::runShell(const std::string& shell_text, const std::string&) {
  runChild({"/bin/sh", "-c", shell_text}, "");
}

void PosixCommands::runInteractive() {
  const char* shell = std::getenv("SHELL");
  std::string path = shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
  runChild({path}, "Type exit to return to eepgm.\n");
}

void PosixCommands::runChild(const std::vector<std::string>& argv, const std::string& banner) {
  // What the child needs is made before the fork, so that it only chdirs,
  // writes and execs.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string cwd = files_.cwd();

  display_.suspend();
  int err = 0;
  {
    // As system() does: the parent ignores the keyboard's interrupts while
    // the child runs, the child gets them.
    Signals::IgnoreInterrupts ignore;
    const pid_t pid = ::fork();
    if (pid == 0) {
      Signals::resetForChild();
      if (::chdir(cwd.c_str()) != 0) _exit(127);
      if (!banner.empty()) {
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, banner.data(), banner.size());
      }
      ::execv(args[0], args.data());
      const char* why = std::strerror(errno);
      for (const char* s : {argv[0].c_str(), ": ", why, "\n"}) {
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, s, std::strlen(s));
      }
      _exit(127);
    }
    if (pid < 0) {
      err = errno;
    } else {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  display_.resume(screen_);
  // The command's own failures are its own; a command that could not even
  // start is told on the screen, as DOS tells it.
  if (err != 0) screen_.printLine(std::string("Cannot run the command: ") + std::strerror(err));
}

}  // namespace eepgm
