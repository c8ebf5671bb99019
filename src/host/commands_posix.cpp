#include "host/commands_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/display_term.h"
#include "host/signals_posix.h"
#include "host/waiter_posix.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace eepgm {

namespace {

/// The line the DOS window starts with: how to leave the host's shell.
constexpr const char* kShellBanner = "Type exit to return to eepgm\n";

/// Waits for the child `pid` to end and returns its wait status, serving
/// `client`'s descriptors meanwhile where the host can tell of the child's
/// end through a descriptor; elsewhere, or without a client, the wait
/// blocks on the child alone.
int waitServing(pid_t pid, PollClient* client) {
  const int pidfd = client != nullptr ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
  if (pidfd >= 0) {
    std::vector<pollfd> fds;
    for (;;) {
      fds.clear();
      fds.push_back({pidfd, POLLIN, 0});
      client->addPollFds(fds);
      const int n = ::poll(fds.data(), fds.size(), -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || fds[0].revents != 0) break;
      client->service(fds);
    }
    ::close(pidfd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

PosixCommands::PosixCommands(Screen& screen, Keyboard& keyboard, Waiter& waiter, Files& files,
                             TermDisplay& display)
    : Commands(screen, keyboard, waiter, files), display_(display) {}

bool PosixCommands::runShell(const std::string& shell_text, const std::string&, Pause pause) {
  const Ending ending = runChild({"/bin/sh", "-c", shell_text}, "");
  const bool hold = fork_error_ == 0 && (pause == Pause::kAlways || ending.status != 0);
  if (hold) holdOutput(ending);
  takeBack();
  return hold;
}

bool PosixCommands::runInteractive() {
  const char* shell = std::getenv("SHELL");
  std::string path = shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
  const Ending ending = runChild({path}, kShellBanner);
  // The shell's status is that of the last command the user typed in it:
  // only a shell that never ran is a failure to show.
  const bool hold = fork_error_ == 0 && !ending.started;
  if (hold) holdOutput(ending);
  takeBack();
  return hold;
}

PosixCommands::Ending PosixCommands::runChild(const std::vector<std::string>& argv,
                                              const std::string& banner) {
  // What the child needs is made before the fork, so that it only chdirs,
  // writes and execs.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string cwd = files_.cwd();

  display_.suspend();
  if (!banner.empty()) display_.writeWhileSuspended(banner, true);
  Ending ending;
  fork_error_ = 0;
  // The child tells through this pipe, closed by a successful exec, that
  // it could not run the program.
  int exec_pipe[2] = {-1, -1};
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) exec_pipe[0] = exec_pipe[1] = -1;
  {
    // As system() does: the parent ignores the keyboard's interrupts while
    // the child runs, the child gets them.
    Signals::IgnoreInterrupts ignore;
    const pid_t pid = ::fork();
    if (pid == 0) {
      Signals::resetForChild();
      const bool in_cwd = ::chdir(cwd.c_str()) == 0;
      if (in_cwd) ::execv(args[0], args.data());
      const int err = errno;
      const char* why = std::strerror(err);
      for (const char* s : {in_cwd ? argv[0].c_str() : cwd.c_str(), ": ", why, "\n"}) {
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, s, std::strlen(s));
      }
      if (exec_pipe[1] >= 0) {
        [[maybe_unused]] ssize_t n = ::write(exec_pipe[1], &err, sizeof err);
      }
      _exit(127);
    }
    if (exec_pipe[1] >= 0) ::close(exec_pipe[1]);
    if (pid < 0) {
      fork_error_ = errno;
    } else {
      const int status = waitServing(pid, client_);
      if (WIFEXITED(status)) {
        ending.status = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        ending.signal = WTERMSIG(status);
        ending.status = 128 + ending.signal;
      }
      int err = 0;
      ssize_t n;
      while ((n = ::read(exec_pipe[0], &err, sizeof err)) < 0 && errno == EINTR) {
      }
      ending.started = exec_pipe[0] < 0 || n == 0;
    }
    if (exec_pipe[0] >= 0) ::close(exec_pipe[0]);
  }
  return ending;
}

void PosixCommands::holdOutput(const Ending& ending) {
  std::string why;
  if (!ending.started) {
    why = "The command could not be started.  ";
  } else if (ending.signal != 0) {
    why = "The command was ended by signal " + std::to_string(ending.signal) + ".  ";
  } else if (ending.status != 0) {
    why = "The command ended with status " + std::to_string(ending.status) + ".  ";
  }
  display_.writeWhileSuspended("\n" + why + "Press any key to return to eepgm ", false);
  // The keys come to the program, one at a time and not echoed, for as
  // long as the pause lasts; the shell's terminal modes come back however
  // it ends (a signal that ends the program included).
  {
    struct Keys {
      explicit Keys(TermDisplay& d) : display(d) { display.keysWhileSuspended(true); }
      ~Keys() { display.keysWhileSuspended(false); }
      TermDisplay& display;
    } keys(display_);
    while (keyboard_.poll().empty()) waiter_.wait(kNever);
  }
  // What the next command writes starts on a line of its own.
  display_.writeWhileSuspended("\n", false);
}

void PosixCommands::takeBack() {
  display_.resume(screen_);
  // The command's own failures are its own; a command that could not even
  // start is told on the screen, as DOS tells it.
  if (fork_error_ != 0)
    screen_.printLine(std::string("Cannot run the command: ") + std::strerror(fork_error_));
}

}  // namespace eepgm
