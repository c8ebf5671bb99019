/*
 * Builds command texts and decides who carries them out. A text is kept as pieces that can be
 * rendered two ways: as typed for DOS, or with its file names mapped and quoted for the shell. The
 * runner matches the DOS form against the few commands it does itself through the file layer and
 * the screen, and passes the rest to the derived class's shell calls. Errors the file layer throws
 * as DosError become DOS-style messages on the screen here.
 */
#include "platform/commands.h"

#include <algorithm>
#include <ctime>

#include "chip/text.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace eepgm {

CommandText& CommandText::raw(std::string_view text) {
  pieces_.push_back({false, std::string(text)});
  return *this;
}

CommandText& CommandText::path(std::string_view dos_name) {
  pieces_.push_back({true, std::string(dos_name)});
  return *this;
}

std::string CommandText::dos() const {
  std::string s;
  for (const auto& p : pieces_) s += p.text;
  return s;
}

std::string CommandText::shell(const Files& files) const {
  std::string s;
  for (const auto& p : pieces_) s += p.is_path ? shellQuote(files.hostPath(p.text)) : p.text;
  return s;
}

// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuote(std::string_view text) {
  std::string s = "'";
  for (char c : text) {
    if (c == '\'')
      s += "'\\''";
    else
      s += c;
  }
  return s + "'";
}

Commands::Commands(Screen& screen, Keyboard& keyboard, Waiter& waiter, Files& files)
    : screen_(screen), keyboard_(keyboard), waiter_(waiter), files_(files) {}

namespace {

// A command's words are separated by blanks and tabs.
std::string_view trimBlanks(std::string_view s) { return trim(s, kBlanks); }

// `word` must be in lower case: setting bit 0x20 turns 'D' (0x44) into 'd' (0x64) and leaves a
// blank as it is.
bool startsWithWord(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if ((s[i] | 0x20) != word[i]) return false;
  return true;
}

}  // namespace

bool Commands::run(const CommandText& command, Pause pause) {
  std::string text = command.dos();
  std::string_view t = trimBlanks(text);
  // "cd" takes its folder with or without a blank ("cd\WORK", " cd").
  if (startsWithWord(t, "cd") && (t.size() == 2 || t[2] == ' ' || t[2] == '\\' || t[2] == '/' ||
                                  t[2] == '.' || (t.size() > 3 && t[3] == ':'))) {
    cd(trimBlanks(t.substr(2)));
  } else if (startsWithWord(t, "del ")) {
    del(trimBlanks(t.substr(4)));
  } else if (startsWithWord(t, "dir") && (t.size() == 3 || t[3] == ' ')) {
    dir(trimBlanks(t.substr(3)));
  } else if (t.size() == 7 && startsWithWord(t, "command")) {
    return runInteractive();
  } else {
    // Only here is the quoted form built; the tests above read the plain DOS text.
    return runShell(command.shell(files_), text, pause);
  }
  // The program's own commands write on its screen: nothing to hold.
  return false;
}

void Commands::cd(std::string_view dir) {
  if (dir.empty()) {
    // As DOS does, "cd" alone shows the current directory.
    screen_.printLine(files_.cwd());
    return;
  }
  try {
    files_.changeDir(dir);
  } catch (const DosError&) {
    screen_.printLine("Invalid directory");
  }
}

void Commands::del(std::string_view name) {
  try {
    files_.remove(name);
  } catch (const DosError&) {
    screen_.printLine("File not found");
  }
}

void Commands::dir(std::string_view arg) {
  bool paged = false;
  std::string pattern(arg);
  auto slash_p = pattern.size() >= 2 ? pattern.substr(pattern.size() - 2) : "";
  // The switch counts only as the last two characters: "*.s19/p" pages the listing of "*.s19", and
  // "/p" alone pages everything.
  if (slash_p == "/p" || slash_p == "/P") {
    paged = true;
    pattern = std::string(trimBlanks(pattern.substr(0, pattern.size() - 2)));
  }
  if (pattern.empty()) pattern = "*";
  auto [folder, file] = splitDosName(pattern);

  // A page is what the scrolling region shows at the pause: its rows less
  // the pause line and the empty row its line end scrolls in.
  const int page = std::max(1, screen_.regionBottom() - screen_.regionTop() - 1);
  // Lines shown since the last pause. With a region of rows 1 to 24, `page` is 24 - 1 - 1 = 22, so
  // the pause follows each 22nd line.
  int lines = 0;
  auto line = [&](const std::string& text) {
    screen_.printLine(text);
    if (paged && ++lines >= page) {
      screen_.printLine("Press any key to continue . . .");
      while (keyboard_.poll().empty()) waiter_.wait(kNever);
      lines = 0;
    }
  };

  // Listed before anything is printed, so that a bad path gives its message without a directory
  // heading.
  std::vector<Files::Entry> entries;
  try {
    entries = files_.list(pattern);
  } catch (const DosError&) {
    screen_.newline();
    screen_.printLine("Path not found");
    return;
  }
  screen_.newline();
  line(" Directory of " + (folder.empty() ? files_.cwd() : folder));
  line("");
  if (entries.empty()) {
    line("File not found");
    return;
  }
  int count = 0;
  for (const auto& e : entries) {
    char when[32] = "";
    std::time_t t = static_cast<std::time_t>(e.mtime);
    std::tm tm{};
    // `when` stays empty if the time cannot be converted.
    if (localtime_r(&t, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
    std::string name = e.name;
    // Short names are padded to 24 columns; a longer one is kept whole and pushes its size and
    // date to the right.
    if (name.size() < 24) name.resize(24, ' ');
    std::string size = e.is_dir ? "<DIR>" : std::to_string(e.size);
    if (size.size() < 10) size.insert(0, 10 - size.size(), ' ');
    line(name + " " + size + "  " + when);
    ++count;
  }
  line("       " + std::to_string(count) + " file(s)");
}

}  // namespace eepgm
