#include "tools/help_viewer.h"

#include <string>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/host_text.h"
#include "platform/keys.h"

namespace eepgm {

namespace {

constexpr const char* kHelpFile = "eepgm.hlp";

/// What kind of help-file line the viewer has in hand inside a body.
enum class BodyLine { kEmpty, kText, kPageStart, kEnd };

BodyLine classify(const std::string& line) {
  if (line.empty()) return BodyLine::kEmpty;
  if (line[0] != ' ') return BodyLine::kEnd;
  // A line of one blank has no column 2 and so starts a page.
  if (line.size() >= 2 && (line[1] == ' ' || line[1] == '1')) return BodyLine::kText;
  return BodyLine::kPageStart;
}

/// Reads lines until one begins with `marker`; false when the file ended
/// first.  `line` holds the last line read either way.
bool findMarker(Files& f, Files::Handle h, char marker, std::string& line) {
  while (!f.eof(h)) {
    line = f.readLine(h);
    if (!line.empty() && line[0] == marker) return true;
  }
  return false;
}

/// Reads lines until one holds `digit` in column 2 (an empty line counts
/// as two blanks, a shorter line never matches).  `line` holds the last
/// line read, the last of the file when none matched.
void findPage(Files& f, Files::Handle h, char digit, std::string& line) {
  while (!f.eof(h)) {
    line = f.readLine(h);
    if (line.size() >= 2 && line[1] == digit) return;
  }
}

enum class Outcome { kRestart, kDone };

/// The help file: the one of the help folder of the settings, else the
/// start folder's, else the one installed with the program; when none is
/// there, the settings' name, which the report then gives.  Whatever is
/// there under the name (a FIFO, say) is the one opened and reported, and a
/// help folder that does not exist is the settings' mistake and reported
/// as such.
std::string helpFileName(const Files& f, const std::string& folder) {
  const std::string set = f.fromStart(inFolder(folder, kHelpFile));
  if (f.exists(set) || (!folder.empty() && !f.isFolder(f.fromStart(folder)))) return set;
  const std::string here = f.fromStart(kHelpFile);
  if (f.exists(here)) return here;
  const std::string installed = f.shippedFile(kHelpFile);
  return installed.empty() ? set : installed;
}

/// The parts of the machine and the state the viewer uses.
struct Viewer {
  Console con;
  Files& files;
  Commands& commands;
  const std::string& help_directory;
  std::string& lastkey;
};

/// One pass through the section from its first page.
Outcome showSection(const Viewer& v, int section) {
  Screen& s = v.con.screen;
  Files& f = v.files;
  s.clear();
  s.locate(4, 1);
  const char marker = static_cast<char>('0' + section);
  // A relative help folder (or none) is the start folder's, as for the data
  // folder, whatever folder a chosen name or a "cd" moved the program to.
  const std::string name = helpFileName(f, v.help_directory);
  int page = 0;

  // A missing file and an empty one look alike below; the file is only
  // read, so an installed read-only one serves.  A missing folder is the
  // error handler's report.
  Files::Handle h = 0;
  bool found = true;
  try {
    h = f.openRead(name);
  } catch (const DosError& e) {
    if (e.number() != dos::kFileNotFound) throw;
    found = false;
  }
  if (!found || f.eof(h)) {
    s.clear();
    s.locate(10, 1);
    s.printLine("          Help file not found:");
    s.printLine("          " + dosFromHost(f.hostPath(name)));
    s.printLine("          Make sure EEPGM.HLP is on the disk, then set its folder");
    s.printLine("          with command 7, option 7 of the main menu.  The settings");
    s.printLine("          are kept in config.KX in the folder eepgm was started in.");
    f.closeAll();
    pressAnyKey(v.con, v.lastkey);
    // An empty installed file is not the user's to remove.
    if (found && name != f.shippedFile(kHelpFile)) v.commands.run(CommandText("del ").path(name));
    return Outcome::kDone;
  }

  std::string line;
  if (findMarker(f, h, marker, line)) {
    for (bool body = true; body && !f.eof(h);) {
      line = f.readLine(h);
      switch (classify(line)) {
        case BodyLine::kEmpty:
          s.newline();
          continue;
        case BodyLine::kText:
          s.printLine(line);
          continue;
        case BodyLine::kEnd:
          body = false;
          continue;
        case BodyLine::kPageStart:
          break;
      }
      pressAnyKey(v.con, v.lastkey, ", Page Up for previous screen or ESC to quit");
      if (key::isExtended(v.lastkey, key::kPageUp)) {
        f.closeAll();
        if (page == 0) return Outcome::kRestart;
        // The previous page starts at the line with its digit in column 2.
        h = f.openRead(name);
        findMarker(f, h, marker, line);
        findPage(f, h, static_cast<char>('0' + page), line);
        page -= 2;
      } else if (key::is(v.lastkey, key::kEsc)) {
        f.closeAll();
        return Outcome::kDone;
      }
      ++page;
      s.clear();
      s.locate(5, 1);
      s.printLine(line);
    }
  }

  f.closeAll();
  s.locate(25, 1);
  s.setCursorVisible(false);
  s.print("Press any key to quit Help, or Page up to restart");
  v.lastkey = waitKey(v.con);
  return key::isExtended(v.lastkey, key::kPageUp) ? Outcome::kRestart : Outcome::kDone;
}

}  // namespace

void helpViewer(Console con, Files& files, Commands& commands, const std::string& help_directory,
                std::string& lastkey, int section) {
  const Viewer v{con, files, commands, help_directory, lastkey};
  while (showSection(v, section) == Outcome::kRestart) {
  }
}

}  // namespace eepgm
