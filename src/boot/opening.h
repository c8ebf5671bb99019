#pragma once
// The opening both programmers share, from a file name to a chip that has
// answered after its reset: the name settled, the file checked and opened,
// the port opened and the reset wait run.

#include <string>

#include "boot/record_check.h"
#include "link/bootstrap.h"
#include "platform/console.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// The extension a file name without a dot is given.
inline constexpr const char* kDefaultExtension = ".s19";

/// Where the opening ended.
struct Opening {
  /// kSend: the chip has answered and `file` holds the records to send.
  /// kRefused: the file was reported; nothing was opened.  kGaveUp: ESC
  /// (or a checksum not accepted): `curfile` holds ESC and nothing is open.
  FileVerdict verdict = FileVerdict::kGaveUp;
  RecordFile file;
};

/// Appends ".s19" to `name` when it holds no dot, checks the file for
/// `reader` (checkBeforeSending), which reads it once and closes it, opens
/// the port with the reader's port text (small letters for the burn,
/// capitals for the RAM load) and runs the reader's reset wait.  The file
/// is not opened again: whatever becomes of it meanwhile, what is sent is
/// what was checked.  A missing file and a port that
/// cannot be opened are thrown as DosError.
Opening openForSending(Console con, bootstrap::Line& line, Files& files, State& st,
                       std::string& name, RecordReader reader);

}  // namespace eepgm
