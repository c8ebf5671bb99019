#pragma once
// Host paths as the program and the board both walk them: the folder that
// holds a file, and the file a chain of symbolic links ends at (where a
// file is replaced, so that a link stays a link).

#include <string>

namespace eepgm::chip {

/// The folder part of `path`: "." for a bare name, "/" for a file in the
/// root.
std::string folderOf(const std::string& path);

/// The file the chain of symbolic links that starts at `path` ends at
/// (which need not exist); `path` itself when it is no link.  `err` is 0,
/// or ELOOP when the chain is still a link after 40 of them (a loop), or
/// the errno of a link that could not be read; the path returned is then
/// the last one reached, which an open meets the same failure at.
std::string followLinks(const std::string& path, int& err);

}  // namespace eepgm::chip
