#pragma once
// The string rules the program and the board share: capitals as DOS makes
// them, and blanks cut from the ends of a word or a line.  Here, below both
// the platform and the board, so that each rule is written once.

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

}  // namespace eepgm
