#pragma once
// The string rules the program and the board share: capitals as DOS makes
// them, and blanks cut from the ends of a word or a line.  Here, below both
// the platform and the board, so that each rule is written once.

#include <algorithm>
#include <string>
#include <string_view>

namespace eepgm {

/// Blanks and tabs: what separates the words of a command or a port text.
inline constexpr std::string_view kBlanks = " \t";

/// Letters a to z turned to capitals; every other byte as it is.
inline std::string upper(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

/// `text` without the characters of `cut` at its start.
inline std::string_view trimLeft(std::string_view text, std::string_view cut = " ") {
  const std::size_t a = text.find_first_not_of(cut);
  return a == std::string_view::npos ? std::string_view() : text.substr(a);
}

/// `text` without the characters of `cut` at its end.
inline std::string_view trimRight(std::string_view text, std::string_view cut = " ") {
  const std::size_t b = text.find_last_not_of(cut);
  return b == std::string_view::npos ? std::string_view() : text.substr(0, b + 1);
}

/// `text` without the characters of `cut` at either end.
inline std::string_view trim(std::string_view text, std::string_view cut = " ") {
  return trimRight(trimLeft(text, cut), cut);
}

/// A row of a two-column usage text: `left`, blanks up to `column` (at
/// least one), and `right` broken at blanks into lines of at most `width`
/// characters, the later ones indented to `column`; each line ends in "\n".
inline std::string twoColumns(std::string_view left, std::string_view right, std::size_t column,
                              std::size_t width) {
  std::string line(left);
  line.resize(std::max(line.size() + 1, column), ' ');
  const std::size_t indent = line.size();
  std::string out;
  bool bare = true;  // no word of `right` on this line yet
  while (!right.empty()) {
    const std::size_t blank = right.find(' ');
    const std::string_view word = right.substr(0, blank);
    right = blank == std::string_view::npos ? std::string_view() : right.substr(blank + 1);
    if (!bare && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.assign(indent, ' ');
      bare = true;
    }
    if (!bare) line += ' ';
    line += word;
    bare = false;
  }
  return out + line + "\n";
}

}  // namespace eepgm
