#include "shell/error_handler.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/host_text.h"

namespace eepgm {

void closeEverything(Serial& serial, Files& files) {
  try {
    closeAll(serial, files);
  } catch (const DosError&) {
    // Closing after a failure: whatever else went wrong is already reported.
  }
}

void configurationFileCase(Console con, std::string& config_file) {
  Screen& s = con.screen;
  s.newline();
  s.printLine("          Configuration file not found");
  std::string answer;
  do {
    s.newline();
    answer = lineInput(con, "          Enter new path_filename: ");
  } while (answer.empty());
  config_file = answer;
}

bool canGoOn(const DosError& error) {
  // A missing file always is; the others only where an open failed, not in
  // the middle of a transfer.
  if (error.number() == dos::kFileNotFound) return true;
  if (error.subject().empty()) return false;
  switch (error.number()) {
    case dos::kPathNotFound:
    case dos::kPermissionDenied:
    case dos::kPathFileAccessError:
    case dos::kDeviceUnavailable:
    case dos::kBadFileName:  // a name the host refuses (too long, say)
      return true;
    default:
      return false;
  }
}

void fileNotFoundCase(Console con, Serial& serial, Files& files, State& st, const DosError& error) {
  Screen& s = con.screen;
  const std::string& name = error.subject().empty() ? st.curfile : error.subject();
  if (s.col() != 1) s.newline();
  s.newline();
  if (error.number() == dos::kFileNotFound)
    s.printLine("          File not found: " + name);
  else
    s.printLine("          Cannot open " + name);
  // The reason names host paths, in the host's UTF-8.
  if (!error.reason().empty()) s.printLine("          " + dosFromHost(error.reason()));
  s.printLine("In module " + st.modname);
  closeEverything(serial, files);
  pressAnyKey(con, st.lastkey);
}

namespace {

// Writes `host_text` (the host's UTF-8) indented by ten columns.  A long
// text (a path, the names to choose from) is cut into rows at its blanks
// rather than run on over the screen's edge.
void printIndented(Screen& s, const std::string& host_text) {
  std::string text = "          " + dosFromHost(host_text);
  while (text.size() > static_cast<std::size_t>(Screen::kCols)) {
    std::size_t cut = text.rfind(' ', Screen::kCols);
    if (cut == std::string::npos || cut <= 10) cut = Screen::kCols;
    s.printLine(text.substr(0, cut));
    text =
        "          " + text.substr(cut == static_cast<std::size_t>(Screen::kCols) ? cut : cut + 1);
  }
  s.printLine(text);
}

}  // namespace

void fileRefusedCase(Console con, Serial& serial, Files& files, State& st, const DosError& error) {
  Screen& s = con.screen;
  if (s.col() != 1) s.newline();
  s.newline();
  printIndented(s, error.reason());
  s.printLine("In module " + st.modname);
  closeEverything(serial, files);
  pressAnyKey(con, st.lastkey);
}

void portLostCase(Console con, Serial& serial, Files& files, State& st, const PortLost& error) {
  Screen& s = con.screen;
  if (s.col() != 1) s.newline();
  s.newline();
  // Where COM1 went is the host's path, as are the reasons.
  printIndented(s, "The line to the chip was lost (COM1 on " + serial.describe() + "):");
  if (!error.reason().empty()) printIndented(s, error.reason());
  if (!error.done().empty()) printIndented(s, error.done());
  s.printLine("In module " + st.modname);
  closeEverything(serial, files);
  // Keys typed while the command ran answer no report.
  dropTypeAhead(con.keyboard);
  pressAnyKey(con, st.lastkey);
  // The terminal narrows the scrolling region; the menu has the usual one.
  s.setRegion(1, Screen::kRows - 1);
}

Handled handleFailure(Console con, Serial& serial, Files& files, State& st, const DosError& error) {
  closeEverything(serial, files);
  if (const auto* lost = dynamic_cast<const PortLost*>(&error)) {
    portLostCase(con, serial, files, st, *lost);
    return Handled::kPortLost;
  }
  if (dynamic_cast<const FileRefused*>(&error)) {
    fileRefusedCase(con, serial, files, st, error);
    return Handled::kRefused;
  }
  if (canGoOn(error)) {
    fileNotFoundCase(con, serial, files, st, error);
    return Handled::kNotOpened;
  }
  generalCase(con.screen, st.modname, error);
  return Handled::kFatal;
}

void generalCase(Screen& s, const std::string& modname, const DosError& error) {
  // The report starts on a line of its own, also after a prompt on row 25.
  if (s.col() != 1) s.newline();
  s.printLine("--->ERROR #" + dosNumber(error.number()) + "<---");
  s.printLine("in module " + modname);
  if (!error.reason().empty()) s.printLine(error.reason());
}

}  // namespace eepgm
