#pragma once
// The one way every program here opens a file it reads or writes by name
// (a source, the settings, a trace, the board's EEPROM file): without
// blocking, so that a FIFO with no peer or a device can never hold a
// program in open(), and refusing anything that is not a regular file.
//
// It sits with what the program and the board share because both open
// files so.

#include <string>

namespace eepgm::chip {

/// What a failed open found.
struct OpenFailure {
  int err = 0;         // errno of the failing call, or 0 for a refusal
  std::string reason;  // "is a FIFO", "No such file or directory", ...
};

/// Opens `path` with `flags` (O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, ...;
/// O_NONBLOCK, O_CLOEXEC and O_NOCTTY are added) and `mode` for a file it
/// creates.  Returns the descriptor, blocking again, of a regular file; -1
/// with `why` filled when the open failed or found something else (a
/// folder, a FIFO, a device, a socket), which is closed again at once.
/// With `fifo_with_reader`, a FIFO opened for writing that has a reader is
/// taken too (a trace read as it is written), and its descriptor stays
/// non-blocking: its writer must wait for a reader that does not read
/// itself, for a time it chooses.  One that nobody reads is refused as ever.
int openRegularFile(const std::string& path, int flags, OpenFailure& why, int mode = 0666,
                    bool fifo_with_reader = false);

/// "a FIFO", "a folder", "a character device", ... for a file's st_mode.
const char* kindOfFile(unsigned mode);

}  // namespace eepgm::chip
