#include "tools/assembler_run.h"

#include <string>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "tools/file_chooser.h"
#include "tools/listing_browser.h"

namespace eepgm {

namespace {

/// The name of the listing file the assembler's output is sent to.
constexpr const char* kListing = "list";

/// The placeholder in the `display` setting for the listing's full name.
constexpr const char* kListPlaceholder = "/LIST";

/// Changes to the display program's folder: the part of `display` before
/// its last "\".  The search starts at the next-to-last character, so a
/// setting whose only "\" is its last character names no folder, and then
/// no directory is changed.
void enterDisplayDirectory(Context& ctx, const std::string& display) {
  if (display.size() < 2) return;
  for (std::size_t i = display.size() - 1; i-- > 0;) {
    if (display[i] == '\\') {
      ctx.pf.commands.run(CommandText(" cd").raw(display.substr(0, i)));
      return;
    }
  }
}

/// The display command: with "/LIST" (in any case) the program part of the
/// setting up to its first blank and the listing's name in the data
/// directory; otherwise the setting as it stands.
CommandText displayCommand(const State& st, const Files& files) {
  const std::string& display = st.settings.display;
  if (upper(display).find(kListPlaceholder) == std::string::npos) return CommandText(display);
  std::size_t blank = display.find(' ');
  std::string program = blank == std::string::npos ? "" : display.substr(0, blank + 1);
  return CommandText(program).raw(" ").path(
      files.fromStart(inFolder(st.settings.subdir, kListing)));
}

}  // namespace

void assemblerRun(Context& ctx) {
  fileChooser(ctx, ".asm");
  if (ctx.st.gaveUp()) return;

  const Settings& set = ctx.st.settings;
  Screen& s = ctx.screen();
  if (set.assembler.find_first_not_of(' ') == std::string::npos) {
    // With no assembler the line would run the source itself as a program.
    s.clear();
    s.locate(8, 5);
    s.printLine("No assembler is set, so nothing was assembled.");
    s.locate(10, 5);
    s.printLine("Set one in menu 7 (Utilities and DOS window), option 6.");
    pressAnyKey(ctx);
    ctx.st.giveUp();
    return;
  }
  // The assembler reads the source from the current directory and writes
  // the listing there: the data folder, whatever folder a "cd" left the
  // program in.
  ctx.files().enterDataFolder(set.subdir);
  ctx.pf.commands.run(
      CommandText(set.assembler).raw(" ").path(ctx.st.curfile).raw(" >").raw(kListing));

  s.clear();
  s.locate(8, 5);
  s.printLine("Press any key to display assembly listing, or ESC to quit");
  // This key is the run's own; `lastkey` keeps what the last prompt read.
  if (key::is(waitKey(ctx.pf), key::kEsc)) return;

  if (set.display.empty()) {
    listingBrowser(ctx);
    return;
  }
  if (set.display.find('\\') != std::string::npos) enterDisplayDirectory(ctx, set.display);
  ctx.pf.commands.run(displayCommand(ctx.st, ctx.files()));
  returnToDataDirectory(ctx);
}

void returnToDataDirectory(Context& ctx) {
  const std::string& subdir = ctx.st.settings.subdir;
  bool rooted = !subdir.empty() && (subdir[0] == '\\' || subdir[0] == '/');
  bool drive = subdir.size() >= 2 && subdir[1] == ':';
  if (rooted || drive) {
    std::string dir = subdir;
    if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    ctx.pf.commands.run(CommandText("cd").path(dir));
    return;
  }
  // A relative data folder (or none) belongs to the start folder, which a
  // "cd" typed here could not name.
  try {
    ctx.files().enterDataFolder(subdir);
  } catch (const DosError&) {
    ctx.screen().printLine("Invalid directory");
  }
}

}  // namespace eepgm
