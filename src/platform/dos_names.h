#pragma once
// DOS names as the program writes them: "\" and "/" both separate folders,
// "X:" names a drive, "*" and "?" are wildcards, and letter case does not
// matter.  The text rules alone; files.h maps the names to host paths.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace eepgm {

/// "\" or "/".
inline bool isDosSeparator(char c) { return c == '\\' || c == '/'; }

/// Splits a DOS name at its last separator: the folder part (with its
/// separator) and the file part.
std::pair<std::string, std::string> splitDosName(std::string_view dos_name);

/// The file `name` in the data folder `folder`: a separator goes between
/// them when the folder does not end in one ("/x" and "prog" make "/x/prog";
/// "\WORK\" and "prog" make "\WORK\prog").
std::string inFolder(std::string_view folder, std::string_view name);

/// True when `name` matches the DOS wildcard `pattern` (* and ?), without
/// regard to case.
bool wildcardMatch(std::string_view pattern, std::string_view name);

/// True when `a` and `b` are the same name but for the case of letters.
bool sameNameNoCase(std::string_view a, std::string_view b);

/// The names of `names` that are `name` without regard to case, sorted.
std::vector<std::string> caseBlindMatches(const std::vector<std::string>& names,
                                          std::string_view name);

}  // namespace eepgm
