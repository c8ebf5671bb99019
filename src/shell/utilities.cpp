#include "shell/utilities.h"

#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "tools/assembler_run.h"
#include "tools/help_viewer.h"

namespace eepgm {

namespace {

/// The help section of this menu.
constexpr int kHelpSection = 7;

/// Typed alone as a new value, empties the setting.
constexpr const char* kEmptySetting = "-";

/// Writes `text` from (`row`, `col`), cut where the row ends: a long setting
/// would otherwise wrap over the entries below it.
void atRow(Screen& s, int row, int col, const std::string& text) {
  s.locate(row, col);
  s.print(text.substr(0, static_cast<std::size_t>(Screen::kCols - col + 1)));
}

void drawMenu(Context& ctx) {
  Screen& s = ctx.screen();
  const Settings& set = ctx.st.settings;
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
void dosWindow(Context& ctx) {
  ctx.screen().clear();
  ctx.pf.commands.run("command");
  returnToDataDirectory(ctx);
}

/// Option 2: the editor, from its own folder, on the last used source when
/// `wp` asks for it with "/ASM".
void editorLaunch(Context& ctx) {
  const Settings& set = ctx.st.settings;
  const std::string& wp = set.wp;
  // The folder is found from the next-to-last character leftwards, so a
  // "\" at the very end names none and then no directory is changed.
  if (wp.size() >= 2) {
    for (std::size_t i = wp.size() - 1; i-- > 0;) {
      if (wp[i] == '\\') {
        ctx.pf.commands.run(CommandText(" cd").raw(wp.substr(0, i)));
        break;
      }
    }
  }
  bool paused = false;
  if (upper(wp).find("/ASM") != std::string::npos) {
    std::size_t blank = wp.find(' ');
    std::string program = blank == std::string::npos ? "" : wp.substr(0, blank + 1);
    // The source's own extension stays: "demo.asm" is not "demo.asm.asm".
    std::string source = set.lastused;
    if (source.find('.') == std::string::npos) source += ".asm";
    paused = ctx.pf.commands.run(
        CommandText(program).raw(" ").path(ctx.files().fromStart(inFolder(set.subdir, source))));
  } else {
    paused = ctx.pf.commands.run(CommandText(wp));
  }
  returnToDataDirectory(ctx);
  // A failed editor's output has been held with its own pause: one key is
  // enough.
  if (!paused) pressAnyKey(ctx);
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
void editSetting(Context& ctx, const SettingEditor& ed) {
  Screen& s = ctx.screen();
  std::string& value = ctx.st.settings.*ed.setting;
  s.clear();
  atRow(s, 8, 5, ed.label + value);
  s.locate(10, 5);
  s.print(ed.instruction);
  s.locate(11, 5);
  std::string typed = lineInput(ctx);
  if (ed.through_curfile) ctx.st.curfile = typed;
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

void utilitiesMenu(Context& ctx) {
  for (;;) {
    drawMenu(ctx);
    std::string k = waitKey(ctx.pf);
    if (k.size() != 1) return;  // an extended key
    char c = k[0];
    if (c >= '3' && c <= '7') {
      editSetting(ctx, kEditors[c - '3']);
      continue;
    }
    switch (c) {
      case '?':
        helpViewer(ctx, kHelpSection);
        continue;
      case '1':
        dosWindow(ctx);
        return;
      case '2':
        editorLaunch(ctx);
        return;
      case '8': {
        // auxrun's output is what it is run for: it is held on the
        // terminal, and that pause is the only one.
        const bool paused = ctx.pf.commands.run("auxrun", Pause::kAlways);
        ctx.screen().clear();
        if (!paused) pressAnyKey(ctx);
        return;
      }
      default:  // Return and every other key
        return;
    }
  }
}

}  // namespace eepgm
