#include "tools/listing_browser.h"

#include "platform/console.h"
#include "platform/keys.h"

namespace eepgm {

namespace {

/// Lines written before each page prompt.
constexpr int kPageLines = 23;

/// The columns (from 1) of the blank run that the cut looks for, and how
/// many of them it removes: the first blank stays.
constexpr std::size_t kCutFirst = 20;
constexpr std::size_t kCutLast = 29;

/// What a tab becomes.
constexpr const char* kTabBlanks = "   ";

/// Shows "list" once from its first line; true when the user asked to see
/// it again from the start.
bool showOnce(Console con, Files& f, State& st) {
  st.modname = "browse";
  Files::Handle h = f.openRead("list");
  Screen& s = con.screen;
  s.clear();
  int lines = 0;
  while (!f.eof(h)) {
    s.printLine(browserLine(f.readLine(h)));
    if (++lines < kPageLines) continue;
    pressAnyKey(con, st.lastkey, " or ESC to quit");
    if (key::is(st.lastkey, key::kEsc)) {
      f.closeAll();
      return false;
    }
    lines = 0;
  }
  f.closeAll();
  s.printLine("");
  s.printLine("End of file");
  pressAnyKey(con, st.lastkey, " or Page Up to display again from start");
  return key::isExtended(st.lastkey, key::kPageUp);
}

}  // namespace

void listingBrowser(Console con, Files& files, State& st) {
  while (showOnce(con, files, st)) {
  }
}

std::string browserLine(std::string line) {
  // The cut looks at the line as read, so a tab is one column here.
  if (line.size() >= kCutLast && line.find_first_not_of(' ', kCutFirst - 1) >= kCutLast) {
    line.erase(kCutFirst, kCutLast - kCutFirst);
  }
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '\t')
      out += kTabBlanks;
    else
      out += c;
  }
  if (out.size() > Screen::kCols) out.resize(Screen::kCols);
  return out;
}

}  // namespace eepgm
