#include "tools/file_chooser.h"

#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/pc_keyboard.h"

namespace eepgm {

namespace {

constexpr const char* kModName = "assemble";
// The entry is echoed on row 11 from column 5; the 76 columns up to 80 are
// all it may take, so that the Backspace redraw always has its place.
constexpr int kEntryRow = 11;
constexpr int kEntryCol = 5;
constexpr std::size_t kMaxEntry = Screen::kCols - kEntryCol + 1;

// Keys until Return; the typed text, or nothing when the user pressed ESC.
std::optional<std::string> readEntry(Console con, std::string& lastkey) {
  Screen& s = con.screen;
  std::string entry;
  for (;;) {
    std::string k = pc::withoutModifiers(con.keyboard.poll());
    if (k.empty()) {
      con.waiter.wait(kNever);
      continue;
    }
    lastkey = k;
    if (key::is(k, key::kEsc)) return std::nullopt;
    if (key::is(k, key::kBackspace)) {
      if (!entry.empty()) entry.pop_back();
      s.locate(kEntryRow, kEntryCol);
      s.print(entry + " ");
      s.locate(kEntryRow, kEntryCol + static_cast<int>(entry.size()));
    } else if (key::is(k, key::kEnter)) {
      return entry;
    } else if (k.size() != 1 || static_cast<unsigned char>(k[0]) < 32 || k[0] == 127 ||
               entry.size() + k.size() > kMaxEntry) {
      // A cursor or function key (NUL and a scan code) or a control
      // character is no part of a file name; nor is anything past the row.
      s.beep();
    } else {
      entry += k;
      s.print(k);
    }
  }
}

}  // namespace

void fileChooser(Console con, const Files& files, Commands& commands, State& st,
                 std::string_view default_extension) {
  Settings& set = st.settings;
  Screen& s = con.screen;
  st.modname = kModName;
  s.clear();
  for (;;) {
    // After a listing the prompt's rows are blanked first: what the listing
    // (or the entry before it) left there would read as part of the prompt
    // or the new entry.  The rest of the listing stays to be read.
    for (int row = 8; row <= kEntryRow; ++row) {
      s.locate(row, 1);
      s.print(std::string(Screen::kCols, ' '));
    }
    s.locate(8, 5);
    // Cut where the row ends, so that a long data folder leaves the prompt be.
    std::string in_use = "Current file in use is: " + inFolder(set.subdir, set.lastused);
    s.print(in_use.substr(0, Screen::kCols - 4));
    s.locate(10, 5);
    s.printLine("Enter new file name (Return for no change, ESC to quit):");
    s.locate(kEntryRow, kEntryCol);
    s.setCursorVisible(true);
    std::optional<std::string> entry = readEntry(con, st.lastkey);
    if (!entry) {
      st.giveUp();
      return;
    }
    if (entry->empty()) {
      st.curfile = set.lastused;
      break;
    }
    if (entry->find('*') != std::string::npos) {
      std::string pattern = *entry;
      // A pattern without a folder lists the data folder, which is taken
      // from the start folder when it is relative.
      if (pattern.find_first_of("\\/") == std::string::npos)
        pattern = files.fromStart(inFolder(set.subdir, pattern));
      commands.run(CommandText("dir ").path(pattern).raw("/p"));
      pressAnyKey(con, st.lastkey);
      continue;
    }
    // The file part follows the last "\" (or "/"); a folder before it
    // becomes the data directory, unless the only one is the first character.
    std::size_t slash = entry->find_last_of("\\/");
    std::size_t p = slash == std::string::npos ? 0 : slash + 1;
    st.curfile = entry->substr(p);
    set.lastused = st.curfile;
    if (p > 1) set.subdir = entry->substr(0, p);
    break;
  }
  if (st.curfile.find('.') == std::string::npos) st.curfile += default_extension;
}

}  // namespace eepgm
