// eepgm: the shell started on the real machine (wiring/real_platform.h),
// with COM1 wired from the environment (wiring/com1.h): EEPGM_COM1 says
// where it goes (else the user's settings file, platform/user_settings.h),
// EEPGM_BOARD gives the built-in board's words, EEPGM_TRACE a file for the
// bytes on the line, EEPGM_LOG (else the user's log=) the terminal's log.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "chip/text.h"
#include "host/clock_posix.h"
#include "host/data_dir.h"
#include "host/signals_posix.h"
#include "host/user_settings.h"
#include "monitor/capture.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/host_text.h"
#include "shell/program.h"
#include "shell/usage.h"
#include "wiring/com1.h"
#include "wiring/real_platform.h"

namespace eepgm {
namespace {

/// Exit status for a run that could not start: no terminal, an unusable
/// TERM, a bad EEPGM_BOARD word, an option the program does not know.
constexpr int kCannotStart = exit_status::kCannotStart;

/// True when `name` is a file there (a command-line name that starts with
/// "-" is one then, not an option).
bool isFile(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// The command-line tail: the words joined with blanks, leading blanks
/// removed, letters as typed (the program looks at it in capitals, as DOS
/// hands it over, but opens the file by the name as typed), in the screen's
/// code page as every name the program holds where the code page has its
/// characters.
std::string commandTail(const std::vector<std::string>& words) {
  std::string tail;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += words[i];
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

// The folder automatic logs go in: $XDG_STATE_HOME/eepgm/log, else
// ~/.local/state/eepgm/log; "" when neither is set.
std::string logFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state == '/') return std::string(state) + "/eepgm/log";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.local/state/eepgm/log";
  return {};
}

// An on/off setting of the user's file; anything but "on" is off, and
// what is neither is told.
bool switchedOn(const std::optional<std::string>& value, const char* key) {
  if (!value) return false;
  if (*value == "on") return true;
  if (*value != "off")
    std::fprintf(stderr, "eepgm: %s=%s: on or off; taken as off\n", key, value->c_str());
  return false;
}

// A log named by the user as a host path from anywhere: "~/" is the home
// folder, a relative name is taken from the start folder.
std::string logPath(const std::string& name) {
  if (name.empty() || name == "auto" || name.front() == '/') return name;
  const char* home = std::getenv("HOME");
  if (name.starts_with("~/") && home != nullptr && *home != '\0')
    return std::string(home) + name.substr(1);
  std::vector<char> cwd(4096);
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return name;
  return std::string(cwd.data()) + "/" + name;
}

// The terminal's capture as the environment and the user's file ask for it.
TerminalCapture terminalCapture(const UserSettings& settings, const std::string& port) {
  TerminalCapture capture;
  const char* log = std::getenv("EEPGM_LOG");
  if (log != nullptr && *log != '\0') {
    capture.log = logPath(log);
  } else if (settings.log) {
    capture.log = logPath(*settings.log);
  }
  capture.keys = switchedOn(settings.terminal_keys, "terminal-keys");
  capture.reconnect = switchedOn(settings.reconnect, "reconnect");
  capture.port_name = logPortName(port);
  capture.log_folder = logFolder();
  return capture;
}

int run(const std::string& tail, const UserSettings& settings, std::string& farewell) {
  Signals signals;
  MonotonicClock clock;

  const std::string port = com1Port(std::getenv("EEPGM_COM1"), settings);
  // Told before the screen starts, as the settings file's complaints are.
  const TerminalCapture capture = terminalCapture(settings, port);
  Com1 com1;
  try {
    com1 = makeCom1({.port = port,
                     .board_words = envOr("EEPGM_BOARD", ""),
                     .trace_file = envOr("EEPGM_TRACE", "")},
                    clock, settings.reset.value_or(ResetMethod{}));
  } catch (const Com1Error& e) {
    std::fprintf(stderr,
                 e.kind() == Com1Error::Kind::kBoardWords
                     ? "eepgm: EEPGM_BOARD: %s\n"
                     : "eepgm: the simulated board's EEPROM: %s\n",
                 e.what());
    return kCannotStart;
  }
  RealPlatform real(signals, clock, com1);
  const Screen& screen = real.screen();
  Platform& platform = real.platform();
  State state;
  state.capture = capture;
  const int status = runEepgm(platform, state, tail, installedAssemblerWrapper());
  if (status == exit_status::kFatalError) farewell = screenText(screen);
  return status;
}

}  // namespace
}  // namespace eepgm

int main(int argc, char** argv) {
  // Options are answered before anything else, so that they touch no file
  // and need no terminal.
  const eepgm::CommandLineRead command_line =
      eepgm::readCommandLine(std::vector<std::string>(argv + 1, argv + argc), eepgm::isFile);
  switch (command_line.kind) {
    case eepgm::CommandLine::kHelp:
      std::fputs(eepgm::usageText().c_str(), stdout);
      return 0;
    case eepgm::CommandLine::kVersion:
      std::fputs(eepgm::versionText(eepgm::State{}.version).c_str(), stdout);
      return 0;
    case eepgm::CommandLine::kBadOption:
      std::fputs((eepgm::badOptionText(command_line.option) + eepgm::usageText()).c_str(), stderr);
      return eepgm::kCannotStart;
    case eepgm::CommandLine::kProgram:
      break;
  }
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "eepgm: standard input and output must be a terminal\n");
    return eepgm::kCannotStart;
  }
  const std::string tail = eepgm::commandTail(command_line.words);
  // What the user's file gets wrong is told before the screen starts; the
  // screen takes the terminal's alternate screen, so the lines are still
  // there when it is given back.
  const eepgm::UserSettingsRead settings = eepgm::readUserSettings(
      eepgm::userSettingsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
  for (const std::string& c : settings.complaints) std::fprintf(stderr, "eepgm: %s\n", c.c_str());
  // The one place that catches everything: by the time a handler runs, the
  // objects of run() are gone, so the terminal is restored, the port closed
  // and the board saved before anything is reported.
  try {
    std::string farewell;
    const int status = eepgm::run(tail, settings.settings, farewell);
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
