#pragma once
// Writing a whole file so that a crash leaves the old file or the new one,
// never half of either: the settings file and every file the program
// rewrites go this way.

#include <string>
#include <string_view>

namespace eepgm {

/// Replaces the contents of the host file `path` (which need not exist): a
/// temporary file made exclusively, under a name no one can guess, beside
/// the file (beside its target when it is a symbolic link, which stays a
/// link), flushed to the disk, given the old file's mode and owner and
/// renamed over it.  The old file stays whole on failure.  Where no file
/// can be made beside it (a folder the user cannot write) or the old owner
/// cannot be kept, the file is written in place and flushed instead
/// (writeFileInPlace).  A file the user may not write, and anything that is
/// no regular file, is not replaced.  Throws DosError.
void replaceFile(const std::string& path, std::string_view contents);

/// Writes `contents` over the host file `path` in place and flushes it: a
/// failure (a full disk) leaves the file exactly as it was.  Throws
/// DosError.
void writeFileInPlace(const std::string& path, std::string_view contents);

/// All that is left to read of the file open on `fd`; on a failure `fd` is
/// closed and the failure thrown as a DosError that names `path`.
std::string readToEnd(int fd, const std::string& path);

/// Why replaceFile could not write `path`, in the host's words ("...:
/// Permission denied"); empty when it can.
std::string replaceProblem(const std::string& path);

}  // namespace eepgm
