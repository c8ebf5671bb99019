// The real machine: the terminal through ncurses, standard input as the
// keyboard, the monotonic clock, the host's files and shell, and COM1 on
// the built-in simulated board or a serial device.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "wiring/board_commands.h"
#include "platform/control_channel.h"
#include "board/options.h"
#include "chip/text.h"
#include "platform/clock_posix.h"
#include "platform/cp437.h"
#include "platform/commands_posix.h"
#include "platform/console.h"
#include "state/context.h"
#include "platform/data_dir.h"
#include "platform/display_curses.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/keyboard_tty.h"
#include "platform/serial_posix.h"
#include "wiring/serial_sim.h"
#include "platform/serial_trace.h"
#include "platform/signals_posix.h"
#include "platform/waiter_posix.h"
#include "shell/program.h"
#include "shell/usage.h"

namespace eepgm {
namespace {

/// Exit status for a run that could not start: no terminal, an unusable
/// TERM, a bad EEPGM_BOARD word, an option the program does not know.
constexpr int kCannotStart = exit_status::kCannotStart;
constexpr int kBadCommandLine = exit_status::kCannotStart;

/// The command-line tail: the arguments joined with blanks, leading blanks
/// removed, letters as typed (the program looks at it in capitals, as DOS
/// hands it over, but opens the file by the name as typed), in the screen's
/// code page as every name the program holds where the code page has its
/// characters.
std::string commandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  tail = std::string(trimLeft(tail));
  // A name with characters the code page lacks is kept as the host's text,
  // which opens it all the same.
  const std::string dos = dosFromHost(tail);
  const auto marks = [](const std::string& t) { return std::count(t.begin(), t.end(), '?'); };
  return marks(dos) == marks(tail) ? dos : tail;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

/// Closes COM1 when the run ends, however it ends: a real port gets its
/// settings back, the simulated board saves its EEPROM.
class PortCloser {
 public:
  explicit PortCloser(Serial& serial) : serial_(serial) {}
  ~PortCloser() {
    try {
      serial_.close();
    } catch (const DosError& e) {
      std::fprintf(stderr, "eepgm: closing COM1: %s\n", e.what());
    }
  }
  PortCloser(const PortCloser&) = delete;
  PortCloser& operator=(const PortCloser&) = delete;

 private:
  Serial& serial_;
};

/// Tells on standard error, once the terminal is given back, that the
/// simulated board could not save its EEPROM when the port closed.
class BoardReport {
 public:
  explicit BoardReport(const board::Board* board) : board_(board) {}
  ~BoardReport() {
    if (board_ != nullptr && !board_->lastError().empty())
      std::fprintf(stderr, "eepgm: the simulated board's EEPROM: %s\n",
                   board_->lastError().c_str());
  }
  BoardReport(const BoardReport&) = delete;
  BoardReport& operator=(const BoardReport&) = delete;

 private:
  const board::Board* board_;
};

/// The built-in board's control channel, served by the program's waiter
/// while it waits, so that `eepgm-board --ctl sim COMMAND` reaches the board
/// of a running eepgm.  Only one eepgm at a time can hold the socket; the
/// others run without one, and say nothing (stderr is the screen).
class BoardControl : public PollClient {
 public:
  BoardControl(board::Board& board, Clock& clock)
      : board_(board), clock_(clock), server_(builtInControlSocketPath()) {}
  bool ok() const { return server_.ok(); }
  void addPollFds(std::vector<pollfd>& fds) override { server_.addPollFds(fds); }
  void service(const std::vector<pollfd>& fds) override {
    server_.service(fds, [&](std::string_view command) {
      return board::runBoardCommand(board_, command, clock_.now());
    });
  }

 private:
  board::Board& board_;
  Clock& clock_;
  ControlServer server_;
};

// The screen's rows as plain text for the user's terminal once it is given
// back: a report that ended the program would otherwise go with the screen.
// Nothing of it reaches the terminal as a control byte.
std::string screenText(const Screen& screen) {
  std::string out;
  int last = Screen::kRows;
  while (last > 0 && screen.rowTrimmed(last).empty()) --last;
  for (int r = 1; r <= last; ++r) {
    for (char c : screen.rowTrimmed(r)) out += cp437::toAscii(static_cast<uint8_t>(c));
    out += '\n';
  }
  return out;
}

int run(const std::string& tail, std::string& farewell) {
  // Before curses starts, so that curses keeps these handlers.
  Signals signals;
  MonotonicClock clock;

  std::unique_ptr<board::Board> board;
  std::unique_ptr<Serial> serial;
  const std::string com1 = envOr("EEPGM_COM1", "sim");
  if (com1.empty() || com1 == "sim") {
    board::Config config;
    config.line_timing = true;
    config.keep_wire = false;
    config.eeprom_file = board::defaultEepromFile();
    std::string error;
    if (!board::applyOptions(config, envOr("EEPGM_BOARD", ""), error)) {
      std::fprintf(stderr, "eepgm: EEPGM_BOARD: %s\n", error.c_str());
      return kCannotStart;
    }
    board = std::make_unique<board::Board>(std::move(config));
    // Saving over a file that could not be read would lose what it holds.
    if (!board->lastError().empty()) {
      std::fprintf(stderr, "eepgm: the simulated board's EEPROM: %s\n", board->lastError().c_str());
      return kCannotStart;
    }
    serial = std::make_unique<SimSerial>(*board, clock);
  } else {
    serial = std::make_unique<PosixSerial>(com1);
  }
  const std::string trace = envOr("EEPGM_TRACE", "");
  if (!trace.empty()) serial = std::make_unique<TracingSerial>(std::move(serial), clock, trace);

  BoardReport board_report(board.get());
  Files files("/", std::filesystem::current_path().string());
  files.setShippedFolder(dosFromHost(installedDataDir()));
  Screen screen;
  CursesDisplay display(signals);
  TtyKeyboard keyboard(STDIN_FILENO, clock, screen, display, signals);
  PosixWaiter waiter(screen, display, keyboard, *serial, clock, signals);
  std::unique_ptr<BoardControl> control;
  if (board != nullptr) {
    control = std::make_unique<BoardControl>(*board, clock);
    if (control->ok()) {
      waiter.setPollClient(control.get());
    } else {
      control.reset();
    }
  }
  // A very large file still answers signals, and ESC gives its reading up.
  files.setReadWatch([&] {
    signals.check();
    for (std::string k = keyboard.poll(); !k.empty(); k = keyboard.poll())
      if (k == "\x1b") return true;
    return false;
  });
  PosixCommands commands(screen, keyboard, waiter, files, display);
  PortCloser closer(*serial);

  Platform platform{screen, display, keyboard, clock, waiter, files, commands, *serial};
  State state;
  Context ctx{platform, state};
  const int status = runEepgm(ctx, tail, installedAssemblerWrapper());
  if (status == exit_status::kFatalError) farewell = screenText(screen);
  return status;
}

}  // namespace
}  // namespace eepgm

int main(int argc, char** argv) {
  // Options are answered before anything else, so that they touch no file
  // and need no terminal.
  switch (eepgm::classifyCommandLine(std::vector<std::string>(argv + 1, argv + argc))) {
    case eepgm::CommandLine::kHelp:
      std::fputs(eepgm::usageText().c_str(), stdout);
      return 0;
    case eepgm::CommandLine::kVersion:
      std::fputs(eepgm::versionText(eepgm::State{}.version).c_str(), stdout);
      return 0;
    case eepgm::CommandLine::kBadOption:
      std::fputs(eepgm::usageText().c_str(), stderr);
      return eepgm::kBadCommandLine;
    case eepgm::CommandLine::kProgram:
      break;
  }
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "eepgm: standard input and output must be a terminal\n");
    return eepgm::kCannotStart;
  }
  const std::string tail = eepgm::commandTail(argc, argv);
  // The one place that catches everything: by the time a handler runs, the
  // objects of run() are gone, so the terminal is restored, the port closed
  // and the board saved before anything is reported.
  try {
    std::string farewell;
    const int status = eepgm::run(tail, farewell);
    std::fputs(farewell.c_str(), stderr);
    return status;
  } catch (const eepgm::Interrupted& e) {
    return 128 + e.signal;
  } catch (const eepgm::TerminalUnusable& e) {
    std::fprintf(stderr, "eepgm: %s\n", e.what());
    return eepgm::kCannotStart;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "eepgm: %s\n", e.what());
    return eepgm::exit_status::kFatalError;
  } catch (...) {
    std::fprintf(stderr, "eepgm: ended by an unknown failure\n");
    return eepgm::exit_status::kFatalError;
  }
}
