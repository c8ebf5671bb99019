#include "shell/program.h"

#include <optional>
#include <string>
#include <vector>

#include "boot/program_eeprom.h"
#include "boot/program_ram.h"
#include "monitor/memory_dump.h"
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

// The name of the S-record file the assembler made from a source: the
// source's name with its extension replaced by ".s19".
std::string assembledName(const std::string& source) {
  std::size_t dot = source.rfind('.');
  return (dot == std::string::npos ? source : source.substr(0, dot)) + ".s19";
}

void drawMainMenu(Context& ctx) {
  Screen& s = ctx.screen();
  s.clear();
  auto at = [&](int row, int col, const std::string& text) {
    s.locate(row, col);
    s.printLine(text);
  };
  at(2, 14, "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER");
  // Where COM1 goes, so that a user sees at a glance whether a chip is there.
  std::string where = " (COM1: " + ctx.pf.serial.describe() + ")";
  at(3, 22, "V " + ctx.st.version + where.substr(0, Screen::kCols - 26));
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
  std::string status = "Current subdirectory = " + ctx.st.settings.subdir;
  s.print(status.substr(0, Screen::kCols - 30));
  s.locate(20, 16);
  s.print("Enter command, ? for help, or Return to quit: ");
}

bool quitPrompt(Context& ctx) {
  Screen& s = ctx.screen();
  s.locate(25, 1);
  s.setCursorVisible(false);
  s.print("Enter F10 to quit, any other key to return to menu:" + std::string(25, ' '));
  return key::isExtended(waitKey(ctx.pf), key::kF10);
}

void boardCheck(Context& ctx) {
  // A give-up left over from an earlier command must not read as this
  // load's failure.
  if (ctx.st.gaveUp()) ctx.st.curfile.clear();
  // The test program of the data folder, else the start folder's, else the
  // one installed with the program when the start folder has nothing of
  // that name.  A missing one is reported as the start folder's.
  Files& files = ctx.files();
  files.enterDataFolder(ctx.st.settings.subdir);
  std::string name = kTestProgram;
  if (!files.isFile(name)) {
    files.enterDataFolder("");
    if (!files.exists(name)) {
      const std::string installed = files.shippedFile(kTestProgram);
      if (!installed.empty()) name = installed;
    }
  }
  loadCommand(ctx.pf, ctx.st, name);
  if (ctx.st.gaveUp()) return;
  Screen& s = ctx.screen();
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
  pressAnyKey(ctx);
}

void loadAndRun(Context& ctx) {
  fileChooser(ctx, "");
  if (ctx.st.gaveUp()) return;
  // The file in the data folder that the chooser's screen named, whatever
  // folder a "cd" left the program in.
  ctx.files().enterDataFolder(ctx.st.settings.subdir);
  loadCommand(ctx.pf, ctx.st, ctx.st.curfile);
}

// Options 2 and 3: assemble, then burn or load the S-record file made from
// the source.
void assembleThen(Context& ctx, const char* question, bool burn) {
  assemblerRun(ctx);
  if (ctx.st.gaveUp()) return;
  Screen& s = ctx.screen();
  s.clear();
  s.locate(8, 5);
  s.printLine(question);
  ctx.st.lastkey = waitKey(ctx.pf);
  if (key::is(ctx.st.lastkey, key::kEsc)) return;
  // Made beside the source, in the data folder.
  ctx.files().enterDataFolder(ctx.st.settings.subdir);
  std::string name = assembledName(ctx.st.curfile);
  if (burn)
    burnCommand(ctx.pf, ctx.st, name);
  else
    loadCommand(ctx.pf, ctx.st, name);
}

void assembleMenu(Context& ctx) {
  Screen& s = ctx.screen();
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
  std::string k = waitKey(ctx.pf);
  if (key::is(k, '?')) {
    helpViewer(ctx, 3);
  } else if (key::is(k, '1')) {
    assemblerRun(ctx);
  } else if (key::is(k, '2')) {
    assembleThen(ctx, "Press any key to program device, or ESC to quit", true);
  } else if (key::is(k, '3')) {
    assembleThen(ctx, "Press any key to load program, or ESC to quit", false);
  }
}

After runCommand(Context& ctx, const std::string& k) {
  if (key::is(k, '?')) {
    helpViewer(ctx, 1);
    return After::kMenu;
  }
  if (key::is(k, key::kEnter)) return quitPrompt(ctx) ? After::kQuit : After::kMenu;
  int command = static_cast<unsigned char>(k[0]) - 48;
  switch (command) {
    case 1:
      boardCheck(ctx);
      break;
    case 2:
      dumpCommand(ctx.pf, ctx.st);
      break;
    case 3:
      assembleMenu(ctx);
      break;
    case 4: {
      ctx.screen().clear();
      std::string name;
      burnCommand(ctx.pf, ctx.st, name);
      break;
    }
    case 5:
      loadAndRun(ctx);
      break;
    case 6:
      terminal(ctx);
      break;
    case 7:
      utilitiesMenu(ctx);
      break;
    default:
      break;
  }
  return After::kMenu;
}

void showLines(Context& ctx, int row, const std::vector<std::string>& lines) {
  Screen& s = ctx.screen();
  s.clear();
  for (const std::string& line : lines) {
    s.locate(row++, 1);
    s.print(("     " + line).substr(0, Screen::kCols - 1));
  }
}

// Once at start-up: the settings of this run cannot be written back, so
// that the user may mend it before F10.
void warnUnsaved(Context& ctx) {
  std::string problem = configurationProblem(ctx);
  if (problem.empty()) return;
  showLines(ctx, 8,
            {"The settings cannot be saved in " + ctx.st.config_file + ":", problem, "",
             "The program works as usual, but the changes made in this run are lost",
             "at F10 unless the file or its folder can be written by then."});
  pressAnyKey(ctx);
}

// F10: the settings written back.  The exit status, or nothing to go back to
// the menu.
std::optional<int> saveAndLeave(Context& ctx) {
  const std::string& name = ctx.st.config_file;
  if (configurationChanged(ctx)) {
    showLines(ctx, 8,
              {name + " has been changed by another program since this one read it.", "",
               "Press O to overwrite it with the settings of this run,",
               "any other key to keep that file as it is and quit."});
    ctx.screen().setCursorVisible(false);
    std::string k = waitKey(ctx.pf);
    if (!key::is(k, 'o') && !key::is(k, 'O')) return exit_status::kOk;
  }
  try {
    writeConfiguration(ctx);
    return exit_status::kOk;
  } catch (const DosError& e) {
    closeEverything(ctx);
    showLines(ctx, 8,
              {"The settings could not be saved in " + name + ":", e.reason(), "",
               "Press F10 to quit without saving them,",
               "any other key to return to the menu (and F10 there to try again)."});
    ctx.screen().setCursorVisible(false);
    if (key::isExtended(waitKey(ctx.pf), key::kF10)) return exit_status::kNotSaved;
    return std::nullopt;
  }
}

// The main menu and the error handler around every command.  Returns the
// program's exit status.
int mainMenu(Context& ctx) {
  std::string k;      // the command key being run
  std::string retry;  // a command to run again after the terminal's case
  for (;;) {
    try {
      k = retry;
      retry.clear();
      if (k.empty()) {
        drawMainMenu(ctx);
        k = waitKey(ctx.pf);
      }
      if (runCommand(ctx, k) == After::kQuit) {
        ctx.closeAll();
        if (std::optional<int> status = saveAndLeave(ctx)) {
          ctx.screen().clear();
          return *status;
        }
      }
    } catch (const DosError& e) {
      closeEverything(ctx);
      if (dynamic_cast<const FileRefused*>(&e)) {
        fileRefusedCase(ctx, e);
      } else if (canGoOn(e)) {
        fileNotFoundCase(ctx, e);
      } else if (e.number() == dos::kBadFileName && ctx.st.modname == "terminal") {
        // The step that failed is run again: the call of the routine that
        // was running, with the new line parameters in place.
        if (terminalParameterCase(ctx)) retry = k;
      } else {
        generalCase(ctx, e);
        return exit_status::kFatalError;
      }
    }
  }
}

int commandLineBurn(Context& ctx, const std::string& tail) {
  std::string name = tail;
  BurnOutcome outcome;
  try {
    outcome = burnCommand(ctx.pf, ctx.st, name);
  } catch (const DosError& e) {
    closeEverything(ctx);
    // A file that cannot be opened is reported as at the menu, but the
    // program ends afterwards: the menu would run without the configuration
    // read.
    if (dynamic_cast<const FileRefused*>(&e)) {
      fileRefusedCase(ctx, e);
      return dynamic_cast<const ReadGivenUp*>(&e) ? exit_status::kGaveUp : exit_status::kBurnFailed;
    }
    if (canGoOn(e)) {
      fileNotFoundCase(ctx, e);
      return exit_status::kBurnFailed;
    }
    generalCase(ctx, e);
    return exit_status::kFatalError;
  }
  pressAnyKey(ctx);
  closeEverything(ctx);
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

int runEepgm(Context& ctx, const std::string& tail, const std::string& offered_assembler) {
  ctx.st.version = "1.0";
  ctx.st.config_file = "config.KX";
  // The tail is looked at in capitals, as DOS hands it over, but the file is
  // opened by the name as typed: with prog.s19 and PROG.S19 side by side,
  // "eepgm prog.s19" burns prog.s19.
  const std::string dos_tail = upper(tail);
  if (!tail.empty() &&
      (dos_tail.find(".HEX") != std::string::npos || dos_tail.find(".S19") != std::string::npos))
    return commandLineBurn(ctx, tail);

  ConfigRead read;
  for (;;) {
    try {
      read = readConfiguration(ctx, offered_assembler);
      break;
    } catch (const ConfigFileNotFound&) {
      closeEverything(ctx);
      configurationFileCase(ctx);
    } catch (const DosError& e) {
      closeEverything(ctx);
      if (dynamic_cast<const FileRefused*>(&e)) {
        // A configuration file that is a FIFO or a device: refused, and the
        // menu starts with empty settings.
        fileRefusedCase(ctx, e);
        read = ConfigRead::kEmpty;
        break;
      }
      if (canGoOn(e)) {
        // Not the configuration file itself (the first-run help, say): as
        // anywhere else, reported, and then the menu.
        fileNotFoundCase(ctx, e);
        read = ConfigRead::kEmpty;
        break;
      }
      generalCase(ctx, e);
      return exit_status::kFatalError;
    }
  }
  if (read == ConfigRead::kRead) {
    try {
      startupNotice(ctx);
    } catch (const DosError& e) {
      closeEverything(ctx);
      generalCase(ctx, e);
      return exit_status::kFatalError;
    }
  }
  warnUnsaved(ctx);
  return mainMenu(ctx);
}

}  // namespace eepgm
