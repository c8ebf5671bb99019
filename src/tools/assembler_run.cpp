#include "tools/assembler_run.h"

#include <sys/stat.h>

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

/// What tells a file written anew from the one that was there: its inode,
/// size and times of change to the nanosecond.
struct FileStamp {
  bool present = false;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileStamp& o) const {
    return present == o.present && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

/// The stamp of the regular file `dos_name` (in the current directory), or
/// an absent one when there is none (or the name is ambiguous).
FileStamp stampOf(const Files& files, const std::string& dos_name) {
  FileStamp stamp;
  struct stat st {};
  try {
    if (::stat(files.hostPath(dos_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  } catch (const DosError&) {
    return stamp;
  }
  stamp.present = true;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified = st.st_mtim;
  stamp.changed = st.st_ctim;
  return stamp;
}

}  // namespace

std::string assembledName(const std::string& source) {
  std::size_t dot = source.rfind('.');
  return (dot == std::string::npos ? source : source.substr(0, dot)) + ".s19";
}

Assembly assemblerRun(Console con, Files& files, Commands& commands, State& st) {
  fileChooser(con, files, commands, st, ".asm");
  if (st.gaveUp()) return Assembly::kGaveUp;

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
    return Assembly::kGaveUp;
  }
  // The assembler reads the source from the current directory and writes
  // the listing there: the data folder, whatever folder a "cd" left the
  // program in.
  files.enterDataFolder(set.subdir);
  // A failed run is told by its status, and by an S-record file that is
  // not written anew: an assembler may end with 0 after errors, or leave
  // the file of an earlier run in place.
  const std::string made = assembledName(st.curfile);
  const FileStamp before = stampOf(files, made);
  const bool failed =
      commands.run(CommandText(set.assembler).raw(" ").path(st.curfile).raw(" >").raw(kListing));
  const FileStamp after = stampOf(files, made);
  std::string why;
  if (failed)
    why = "the assembler reported an error.";
  else if (!after.present || after == before)
    why = "no new " + made + " was made.";
  const Assembly outcome = why.empty() ? Assembly::kMade : Assembly::kFailed;

  s.clear();
  if (!why.empty()) {
    s.locate(6, 5);
    s.print(("The assembly of " + st.curfile + " failed: " + why).substr(0, Screen::kCols - 4));
  }
  s.locate(8, 5);
  s.printLine("Press any key to display assembly listing, or ESC to quit");
  // This key is the run's own; `lastkey` keeps what the last prompt read.
  if (key::is(waitKey(con), key::kEsc)) return outcome;

  if (set.display.empty()) {
    listingBrowser(con, files, st);
    return outcome;
  }
  // With "/LIST" the listing goes by its full name in the data directory.
  enterProgramFolder(commands, set.display);
  commands.run(programCommand(set.display, kListPlaceholder,
                              files.fromStart(inFolder(set.subdir, kListing))));
  returnToDataDirectory(s, files, commands, set.subdir);
  return outcome;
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
