/*
 * Splits, joins and compares DOS names as plain text, without looking at the disk. splitDosName
 * leaves the separator or drive colon on the folder part, so inFolder can join the two parts again
 * without adding anything.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <cctype>

namespace eepgm {

std::pair<std::string, std::string> splitDosName(std::string_view dos_name) {
  std::size_t p = dos_name.find_last_of("\\/");
  if (p == std::string_view::npos) {
    // "A:name": the drive is the folder part.
    if (dos_name.size() >= 2 && dos_name[1] == ':')
      return {std::string(dos_name.substr(0, 2)), std::string(dos_name.substr(2))};
    return {"", std::string(dos_name)};
  }
  return {std::string(dos_name.substr(0, p + 1)), std::string(dos_name.substr(p + 1))};
}

std::string inFolder(std::string_view folder, std::string_view name) {
  std::string s(folder);
  // A bare drive such as "A:" gets no separator, because "A:\prog" would name the root folder
  // instead of the drive's current one.
  if (!s.empty() && !isDosSeparator(s.back()) && !(s.size() == 2 && s[1] == ':'))
    s += s.find('\\') == std::string::npos && s.find('/') != std::string::npos ? '/' : '\\';
  return s + std::string(name);
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  // `star` is the last "*" seen and `mark` where the text it covers ends. On a mismatch the star
  // takes one more character and matching resumes after it: "*.c" on "a.b.c" first tries ".b",
  // fails, and then succeeds with the star covering "a.b".
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                  std::tolower(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool sameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::vector<std::string> caseBlindMatches(const std::vector<std::string>& names,
                                          std::string_view name) {
  std::vector<std::string> matches;
  for (const std::string& n : names)
    if (sameNameNoCase(n, name)) matches.push_back(n);
  // Byte order puts capitals first and makes the result independent of the order of `names`.
  std::sort(matches.begin(), matches.end());
  return matches;
}

}  // namespace eepgm
