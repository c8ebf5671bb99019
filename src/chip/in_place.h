#pragma once
// Writing a file over its old contents, for where no new file can be made
// and renamed over it (a folder the user cannot write, a file that must
// stay the same file because it is locked): a write that fails leaves the
// old contents as they were, never a mix of old and new.
//
// It sits with what the program and the board share because the settings
// file and the board's EEPROM file are both written so.

#include <string>
#include <string_view>

namespace eepgm::chip {

/// Writes all of `bytes` to the file open on `fd` from offset `at`, again
/// where a signal cut a write short.  Returns 0, or the errno of the
/// failed write.
int writeAt(int fd, std::string_view bytes, long long at);

/// Makes the file open on `fd` (for reading and writing) hold `contents`
/// in place of `old`, which it holds now.  The part beyond the old end is
/// written first, so that a full disk is met before any old byte changes
/// (the file is then cut back to its old length); an old byte overwritten
/// and a write that fails after it get the old bytes back.  The file is
/// flushed to the disk.  Returns 0, or the errno of the failure.
int rewriteInPlace(int fd, std::string_view old, std::string_view contents);

/// How a temporary file for `path` is named: "." and the file's name, then
/// "." and six letters or digits (mkstemp's "XXXXXX"), in the same folder.
std::string temporaryPattern(const std::string& path);

/// Removes the temporary files a writer of `path` left beside it when it
/// was killed while it wrote.  A writer holds an exclusive flock on its
/// temporary file from just after making it until it is renamed or
/// removed, so a file is stale when it has the writer's name (see
/// temporaryPattern), is a regular file of this user, and no process holds
/// its lock; and, for the instant between a file's making and its lock,
/// when it was last written more than kStaleAge seconds ago.  Returns how
/// many were removed; failures are ignored (the files are only clutter).
int removeStaleTemporaries(const std::string& path);

inline constexpr int kStaleAge = 60;

}  // namespace eepgm::chip
