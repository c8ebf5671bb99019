#include "tools/assembler_run.h"

#include <string>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "tools/file_chooser.h"
#include "tools/listing_browser.h"
#include "tools/program_setting.h"

namespace eepgm {

namespace {

/// The name of the listing file the assembler's output is sent to.
constexpr const char* kListing = "list";

/// The placeholder in the `display` setting for the listing's full name.
constexpr const char* kListPlaceholder = "/LIST";

}  // namespace

void assemblerRun(Console con, Files& files, Commands& commands, State& st) {
  fileChooser(con, files, commands, st, ".asm");
  if (st.gaveUp()) return;

  const Settings& set = st.settings;
  Screen& s = con.screen;
  if (set.assembler.find_first_not_of(' ') == std::string::npos) {
    // With no assembler the line would run the source itself as a program.
    s.clear();
    s.locate(8, 5);
    s.printLine("No assembler is set, so nothing was assembled.");
    s.locate(10, 5);
    s.printLine("Set one in menu 7 (Utilities and DOS window), option 6.");
    pressAnyKey(con, st.lastkey);
    st.giveUp();
    return;
  }
  // The assembler reads the source from the current directory and writes
  // the listing there: the data folder, whatever folder a "cd" left the
  // program in.
  files.enterDataFolder(set.subdir);
  commands.run(CommandText(set.assembler).raw(" ").path(st.curfile).raw(" >").raw(kListing));

  s.clear();
  s.locate(8, 5);
  s.printLine("Press any key to display assembly listing, or ESC to quit");
  // This key is the run's own; `lastkey` keeps what the last prompt read.
  if (key::is(waitKey(con), key::kEsc)) return;

  if (set.display.empty()) {
    listingBrowser(con, files, st);
    return;
  }
  // With "/LIST" the listing goes by its full name in the data directory.
  enterProgramFolder(commands, set.display);
  commands.run(programCommand(set.display, kListPlaceholder,
                              files.fromStart(inFolder(set.subdir, kListing))));
  returnToDataDirectory(s, files, commands, set.subdir);
}

void returnToDataDirectory(Screen& s, Files& files, Commands& commands, const std::string& subdir) {
  bool rooted = !subdir.empty() && (subdir[0] == '\\' || subdir[0] == '/');
  bool drive = subdir.size() >= 2 && subdir[1] == ':';
  if (rooted || drive) {
    std::string dir = subdir;
    if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    commands.run(CommandText("cd").path(dir));
    return;
  }
  // A relative data folder (or none) belongs to the start folder, which a
  // "cd" typed here could not name.
  try {
    files.enterDataFolder(subdir);
  } catch (const DosError&) {
    s.printLine("Invalid directory");
  }
}

}  // namespace eepgm
