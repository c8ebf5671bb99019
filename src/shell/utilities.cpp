#include "shell/utilities.h"

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "tools/assembler_run.h"
#include "tools/help_viewer.h"
#include "tools/program_setting.h"

namespace eepgm {

namespace {

/// The help section of this menu.
constexpr int kHelpSection = 7;

/// Typed alone as a new value, empties the setting.
constexpr const char* kEmptySetting = "-";

/// Writes `text` from (`row`, `col`), cut where the row ends: a long setting
/// would otherwise wrap over the entries below it.  A cut text ends in
/// "...", within the row, so that it does not read as the whole setting.
void atRow(Screen& s, int row, int col, const std::string& text) {
  static constexpr std::string_view kGoesOn = "...";
  const std::size_t room = static_cast<std::size_t>(Screen::kCols - col + 1);
  s.locate(row, col);
  if (text.size() <= room)
    s.print(text);
  else
    s.print(text.substr(0, room - kGoesOn.size()) + std::string(kGoesOn));
}

void drawMenu(Screen& s, const Settings& set) {
  s.clear();
  atRow(s, 2, 15, "UTILITIES AND DOS WINDOW MENU");
  atRow(s, 4, 20, "1 - Open DOS window");
  s.setCursorVisible(false);
  atRow(s, 6, 20, "2 - Activate program editor");
  atRow(s, 8, 20, "3 - Change default program editor (" + set.wp + ")");
  atRow(s, 10, 20, "4 - Change default Browse program (" + set.display + ")");
  atRow(s, 12, 20, "5 - Change default data Directory (" + set.subdir + ")");
  atRow(s, 14, 20, "6 - Change default Assembler (" + set.assembler + ")");
  atRow(s, 16, 20, "7 - Change Help file directory (" + set.help_directory + ")");
  s.locate(18, 15);
  s.printLine("Enter command, ? for help, or Return to quit:");
}

/// Option 1: the user's own command interpreter until the user leaves it.
/// The shell runs on the terminal as it has it, not on this screen, so the
/// line that tells how to leave it is written there, in the words the
/// host's shell takes, by the command runner.
void dosWindow(Screen& s, Files& files, Commands& commands, const std::string& subdir) {
  s.clear();
  commands.run("command");
  returnToDataDirectory(s, files, commands, subdir);
}

/// Option 2: the editor, from its own folder, on the last used source when
/// `wp` asks for it with "/ASM".
void editorLaunch(Console con, Files& files, Commands& commands, State& st) {
  const Settings& set = st.settings;
  enterProgramFolder(commands, set.wp);
  // The source's own extension stays: "demo.asm" is not "demo.asm.asm".
  std::string source = set.lastused;
  if (source.find('.') == std::string::npos) source += ".asm";
  const bool paused =
      commands.run(programCommand(set.wp, "/ASM", files.fromStart(inFolder(set.subdir, source))));
  returnToDataDirectory(con.screen, files, commands, set.subdir);
  // A failed editor's output has been held with its own pause: one key is
  // enough.
  if (!paused) pressAnyKey(con, st.lastkey);
}

/// A folder as the program keeps it: as typed, ending in a separator, the
/// one the typed text uses ("/" when it has "/" and no "\\").  A relative
/// folder stays relative, to the start folder ("work" is not "\\work"), and
/// "~" stays for the home folder.
std::string completeFolder(std::string dir) {
  char last = dir.back();
  if (last == '\\' || last == '/' || (dir.size() == 2 && last == ':')) return dir;
  bool slashes = dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos;
  dir += slashes ? '/' : '\\';
  return dir;
}

struct SettingEditor {
  std::string Settings::*setting;
  const char* label;
  const char* instruction;
  std::string (*complete)(std::string);
  bool through_curfile;  // options 3 and 4 take the typed line in `curfile`
};

const SettingEditor kEditors[] = {
    {&Settings::wp, "Current word processor is ",
     "Enter new [path]word_processor, or Return to quit: ", nullptr, true},
    {&Settings::display, "Current display program is :",
     "Enter new [path]program_name, or Return to quit: ", nullptr, true},
    {&Settings::subdir, "Current user's files directory is:",
     "Enter new directory, or Return to quit: ", completeFolder, false},
    {&Settings::assembler,
     "Current assembler is: ", "Enter new [path]assembler, or Return to quit: ", nullptr, false},
    {&Settings::help_directory, "Current Help file directory is: ",
     "Enter new directory, or Return for no change: ", completeFolder, false},
};

/// Options 3 to 7: shows the setting and takes a new value; Return alone
/// keeps it, a single "-" empties it.
void editSetting(Console con, State& st, const SettingEditor& ed) {
  Screen& s = con.screen;
  std::string& value = st.settings.*ed.setting;
  s.clear();
  atRow(s, 8, 5, ed.label + value);
  s.locate(10, 5);
  s.print(ed.instruction);
  s.locate(11, 5);
  std::string typed = lineInput(con);
  if (ed.through_curfile) st.curfile = typed;
  if (typed.empty()) return;
  // Empty text changes nothing, so a single "-" is the way to empty a
  // setting; it is taken before the completion would make it "\-\".
  if (typed == kEmptySetting) {
    value.clear();
    return;
  }
  value = ed.complete ? ed.complete(typed) : typed;
}

}  // namespace

void utilitiesMenu(Console con, Files& files, Commands& commands, State& st) {
  for (;;) {
    drawMenu(con.screen, st.settings);
    std::string k = waitKey(con);
    if (k.size() != 1) return;  // an extended key
    char c = k[0];
    if (c >= '3' && c <= '7') {
      editSetting(con, st, kEditors[c - '3']);
      continue;
    }
    switch (c) {
      case '?':
        helpViewer(con, files, commands, st.settings.help_directory, st.lastkey, kHelpSection);
        continue;
      case '1':
        dosWindow(con.screen, files, commands, st.settings.subdir);
        return;
      case '2':
        editorLaunch(con, files, commands, st);
        return;
      case '8': {
        // auxrun's output is what it is run for: it is held on the
        // terminal, and that pause is the only one.
        const bool paused = commands.run("auxrun", Pause::kAlways);
        con.screen.clear();
        if (!paused) pressAnyKey(con, st.lastkey);
        return;
      }
      default:  // Return and every other key
        return;
    }
  }
}

}  // namespace eepgm
