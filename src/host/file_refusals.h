#pragma once
// The host's file failures as the DOS errors the program reports: a folder
// missing on the way to a file is "path not found" and names that folder,
// and what is no regular file (a folder, a FIFO, a device) is refused at
// the open, never waited on.

#include <string>

#include "chip/regular_file.h"

namespace eepgm {

/// Throws the DosError for the errno `err` of a call on `path`.
[[noreturn]] void failOnPath(int err, const std::string& path);

/// Throws the DosError for a failed chip::openRegularFile of `path` with
/// `flags` (which say whether it was to be read or written).
[[noreturn]] void refuseOpen(const chip::OpenFailure& why, const std::string& path, int flags);

/// The file the chain of symbolic links at `path` ends at; a loop of links
/// throws ELOOP's DosError.
std::string followLinksOrFail(const std::string& path);

}  // namespace eepgm
