#include "shell/program.h"

#include <optional>
#include <string>
#include <vector>

#include "boot/program_ram.h"
#include "monitor/terminal.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "shell/bootstrap_commands.h"
#include "shell/config.h"
#include "shell/error_handler.h"
#include "shell/notice.h"
#include "shell/utilities.h"
#include "tools/assembler_run.h"
#include "tools/file_chooser.h"
#include "tools/help_viewer.h"

namespace eepgm {

namespace {

enum class After { kMenu, kQuit };

void drawMainMenu(Screen& s, const Serial& serial, const State& st) {
  s.clear();
  auto at = [&](int row, int col, const std::string& text) {
    s.locate(row, col);
    s.printLine(text);
  };
  at(2, 14, "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER");
  // Where COM1 goes, so that a user sees at a glance whether a chip is there.
  std::string where = " (COM1: " + serial.describe() + ")";
  at(3, 22, "V " + st.version + where.substr(0, Screen::kCols - 26));
  at(5, 20, "1 - Check programming board");
  at(7, 20, "2 - Dump memory");
  at(9, 20, "3 - Assemble program and burn EEPROM");
  at(11, 20, "4 - Burn EEPROM");
  at(13, 20, "5 - Load and run program in RAM");
  at(15, 20, "6 - Terminal emulation");
  at(17, 20, "7 - Utilities and DOS window");
  s.locate(25, 30);
  s.setCursorVisible(false);
  // Cut where row 25 ends: a line end there would scroll the menu away.
  std::string status = "Current subdirectory = " + st.settings.subdir;
  s.print(status.substr(0, Screen::kCols - 30));
  s.locate(20, 16);
  s.print("Enter command, ? for help, or Return to quit: ");
}

bool quitPrompt(Console con) {
  Screen& s = con.screen;
  s.locate(25, 1);
  s.setCursorVisible(false);
  s.print("Enter F10 to quit, any other key to return to menu:" + std::string(25, ' '));
  return key::isExtended(waitKey(con), key::kF10);
}

void boardCheck(Platform& pf, State& st) {
  // A give-up left over from an earlier command must not read as this
  // load's failure.
  if (st.gaveUp()) st.curfile.clear();
  // The test program of the data folder, else the start folder's, else the
  // one installed with the program when the start folder has nothing of
  // that name.  A missing one is reported as the start folder's.
  Files& files = pf.files;
  files.enterDataFolder(st.settings.subdir);
  std::string name = kTestProgram;
  if (!files.isFile(name)) {
    files.enterDataFolder("");
    if (!files.exists(name)) {
      const std::string installed = files.shippedFile(kTestProgram);
      if (!installed.empty()) name = installed;
    }
  }
  loadCommand(pf, st, name);
  if (st.gaveUp()) return;
  Screen& s = pf.screen;
  s.clear();
  auto at = [&](int row, const char* text) {
    s.locate(row, 5);
    s.printLine(text);
  };
  at(6, "Test program loaded and running");
  at(8, "Now, go to command 6 - Terminal emulation,");
  at(10, "Select default settings (just press enter when prompted)");
  at(12, "and type some text.");
  at(15, "The MC68HC805B6 should echo what you type.");
  pressAnyKey(consoleOf(pf), st.lastkey);
}

void loadAndRun(Platform& pf, State& st) {
  std::string name;
  loadCommand(pf, st, name);
}

// Options 2 and 3: assemble, then burn or load the S-record file made from
// the source.  After a failed assembly neither is offered: the file there,
// if any, is not the source's.
void assembleThen(Platform& pf, State& st, const char* question, bool burn) {
  const Assembly assembly = assemblerRun(consoleOf(pf), pf.files, pf.commands, st);
  if (assembly == Assembly::kGaveUp || st.gaveUp()) return;
  Screen& s = pf.screen;
  s.clear();
  if (assembly == Assembly::kFailed) {
    s.locate(8, 5);
    s.print(("The assembly of " + st.curfile + " failed, so nothing was " +
             (burn ? "burnt." : "loaded."))
                .substr(0, Screen::kCols - 4));
    s.locate(10, 5);
    s.printLine("Mend what the listing shows and assemble it again.");
    pressAnyKey(consoleOf(pf), st.lastkey);
    return;
  }
  s.locate(8, 5);
  s.printLine(question);
  st.lastkey = waitKey(consoleOf(pf));
  if (key::is(st.lastkey, key::kEsc)) return;
  // Made beside the source, in the data folder.
  pf.files.enterDataFolder(st.settings.subdir);
  std::string name = assembledName(st.curfile);
  if (burn)
    burnCommand(pf, st, name);
  else
    loadCommand(pf, st, name);
}

void assembleMenu(Platform& pf, State& st) {
  Screen& s = pf.screen;
  s.clear();
  auto at = [&](int row, const char* text) {
    s.locate(row, 20);
    s.printLine(text);
  };
  at(5, "1 - Assemble program");
  at(7, "2 - Assemble program and burn EEPROM");
  at(9, "3 - Assemble program and run in RAM");
  s.locate(11, 15);
  s.setCursorVisible(false);
  s.print("Enter command, ? for help or Return to quit");
  const Console con = consoleOf(pf);
  std::string k = waitKey(con);
  if (key::is(k, '?')) {
    helpViewer(con, pf.files, pf.commands, st.settings.help_directory, st.lastkey, 3);
  } else if (key::is(k, '1')) {
    assemblerRun(con, pf.files, pf.commands, st);
  } else if (key::is(k, '2')) {
    assembleThen(pf, st, "Press any key to program device, or ESC to quit", true);
  } else if (key::is(k, '3')) {
    assembleThen(pf, st, "Press any key to load program, or ESC to quit", false);
  }
}

After runCommand(Platform& pf, State& st, const std::string& k) {
  const Console con = consoleOf(pf);
  if (key::is(k, '?')) {
    helpViewer(con, pf.files, pf.commands, st.settings.help_directory, st.lastkey, 1);
    return After::kMenu;
  }
  if (key::is(k, key::kEnter)) return quitPrompt(con) ? After::kQuit : After::kMenu;
  int command = static_cast<unsigned char>(k[0]) - 48;
  switch (command) {
    case 1:
      boardCheck(pf, st);
      break;
    case 2:
      dumpCommand(pf, st);
      break;
    case 3:
      assembleMenu(pf, st);
      break;
    case 4: {
      pf.screen.clear();
      std::string name;
      burnCommand(pf, st, name);
      break;
    }
    case 5:
      loadAndRun(pf, st);
      break;
    case 6:
      terminal(con, pf.serial, pf.controls, pf.clock, pf.appends, pf.files, st, true);
      break;
    case 7:
      utilitiesMenu(con, pf.files, pf.commands, st);
      break;
    default:
      break;
  }
  return After::kMenu;
}

void showLines(Screen& s, int row, const std::vector<std::string>& lines) {
  s.clear();
  for (const std::string& line : lines) {
    s.locate(row++, 1);
    s.print(("     " + line).substr(0, Screen::kCols - 1));
  }
}

// Once at start-up: the settings of this run cannot be written back, so
// that the user may mend it before F10.
void warnUnsaved(Platform& pf, State& st) {
  std::string problem = configurationProblem(pf.files, st.config_file);
  if (problem.empty()) return;
  showLines(pf.screen, 8,
            {"The settings cannot be saved in " + st.config_file + ":", problem, "",
             "The program works as usual, but the changes made in this run are lost",
             "at F10 unless the file or its folder can be written by then."});
  pressAnyKey(consoleOf(pf), st.lastkey);
}

// F10: the settings written back.  The exit status, or nothing to go back to
// the menu.
std::optional<int> saveAndLeave(Platform& pf, State& st) {
  const Console con = consoleOf(pf);
  const std::string& name = st.config_file;
  if (configurationChanged(pf.files, st)) {
    showLines(pf.screen, 8,
              {name + " has been changed by another program since this one read it.", "",
               "Press O to overwrite it with the settings of this run,",
               "any other key to keep that file as it is and quit."});
    pf.screen.setCursorVisible(false);
    std::string k = waitKey(con);
    if (!key::is(k, 'o') && !key::is(k, 'O')) return exit_status::kOk;
  }
  try {
    writeConfiguration(pf.serial, pf.files, st);
    return exit_status::kOk;
  } catch (const DosError& e) {
    closeEverything(pf.serial, pf.files);
    showLines(pf.screen, 8,
              {"The settings could not be saved in " + name + ":", e.reason(), "",
               "Press F10 to quit without saving them,",
               "any other key to return to the menu (and F10 there to try again)."});
    pf.screen.setCursorVisible(false);
    if (key::isExtended(waitKey(con), key::kF10)) return exit_status::kNotSaved;
    return std::nullopt;
  }
}

// The main menu and the error handler around every command.  Returns the
// program's exit status.  The terminal's own port open, the one step that
// its parameter screen mends, asks for new parameters and opens again by
// itself; a failure that reaches this handler ends the command, whatever
// `modname` still holds.
int mainMenu(Platform& pf, State& st) {
  const Console con = consoleOf(pf);
  for (;;) {
    try {
      drawMainMenu(pf.screen, pf.serial, st);
      const std::string k = waitKey(con);
      if (runCommand(pf, st, k) == After::kQuit) {
        closeAll(pf.serial, pf.files);
        if (std::optional<int> status = saveAndLeave(pf, st)) {
          pf.screen.clear();
          return *status;
        }
      }
    } catch (const DosError& e) {
      if (handleFailure(con, pf.serial, pf.files, st, e) == Handled::kFatal)
        return exit_status::kFatalError;
    }
  }
}

int commandLineBurn(Platform& pf, State& st, const std::string& tail) {
  const Console con = consoleOf(pf);
  std::string name = tail;
  BurnOutcome outcome;
  try {
    outcome = burnCommand(pf, st, name);
  } catch (const DosError& e) {
    // A file that cannot be opened is reported as at the menu, but the
    // program ends afterwards: the menu would run without the configuration
    // read.
    switch (handleFailure(con, pf.serial, pf.files, st, e)) {
      case Handled::kRefused:
        return dynamic_cast<const ReadGivenUp*>(&e) ? exit_status::kGaveUp
                                                    : exit_status::kBurnFailed;
      case Handled::kNotOpened:
      case Handled::kPortLost:
        return exit_status::kBurnFailed;
      case Handled::kFatal:
        break;
    }
    return exit_status::kFatalError;
  }
  pressAnyKey(con, st.lastkey);
  closeEverything(pf.serial, pf.files);
  switch (outcome) {
    case BurnOutcome::kComplete:
      return exit_status::kOk;
    case BurnOutcome::kGaveUp:
      return exit_status::kGaveUp;
    default:
      return exit_status::kBurnFailed;
  }
}

}  // namespace

int runEepgm(Platform& pf, State& st, const std::string& tail,
             const std::string& offered_assembler) {
  const Console con = consoleOf(pf);
  st.config_file = "config.KX";
  // The tail is looked at in capitals, as DOS hands it over, but the file is
  // opened by the name as typed: with prog.s19 and PROG.S19 side by side,
  // "eepgm prog.s19" burns prog.s19.
  const std::string dos_tail = upper(tail);
  if (!tail.empty() &&
      (dos_tail.find(".HEX") != std::string::npos || dos_tail.find(".S19") != std::string::npos))
    return commandLineBurn(pf, st, tail);

  ConfigRead read;
  for (;;) {
    try {
      read = readConfiguration(con, pf.files, pf.commands, st, offered_assembler);
      break;
    } catch (const ConfigFileNotFound&) {
      closeEverything(pf.serial, pf.files);
      configurationFileCase(con, st.config_file);
    } catch (const DosError& e) {
      // A configuration file that is a FIFO or a device is refused, and a
      // file that cannot be opened (the first-run help, say) reported, as
      // anywhere else; the menu then starts with empty settings.
      if (handleFailure(con, pf.serial, pf.files, st, e) == Handled::kFatal)
        return exit_status::kFatalError;
      read = ConfigRead::kEmpty;
      break;
    }
  }
  if (read == ConfigRead::kRead) {
    try {
      startupNotice(con, pf.serial, st.version, st.lastkey);
    } catch (const DosError& e) {
      closeEverything(pf.serial, pf.files);
      generalCase(pf.screen, st.modname, e);
      return exit_status::kFatalError;
    }
  }
  warnUnsaved(pf, st);
  return mainMenu(pf, st);
}

}  // namespace eepgm
