#pragma once
// The one read of an S-record file that both programmers take before they
// open the serial port: a file the chip cannot take whole is refused with
// its line and fault, and nothing at all is sent; a wrong checksum is sent
// only when the user says so.  What is sent afterwards is the records this
// read kept, never the file read again.

#include <string>

#include "boot/srecord.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "state/state.h"

namespace eepgm {

enum class FileVerdict {
  kSend,     // go on: open the port and send the records
  kRefused,  // reported, and the report's prompt answered
  kGaveUp,   // ESC while a large file was read, or a checksum not accepted
};

/// Opens `name`, reads it into `file` (readRecords) for `reader` and closes
/// every file and the port again.  A large file shows how much of it has been read on row 25, and
/// ESC (or a signal, through the keyboard) stops the reading at once.  A key
/// read goes into `lastkey`; on kGaveUp `curfile` holds ESC.  A missing file
/// is thrown as DosError 53.
FileVerdict checkBeforeSending(Console con, Serial& serial, Files& files, State& st,
                               const std::string& name, RecordReader reader, RecordFile& file);

/// From this size on the check shows its progress.
inline constexpr long long kCheckProgressFrom = 1 << 20;

}  // namespace eepgm
