#pragma once
// Motorola S-record input for the bootstrap programmers.
//
// Only S1 records are used (a line whose first two characters are "S1");
// every other line (S0, S9, S2 ..., a small "s1", empty lines) is skipped.
// An S1 record is
//   S1 cc aaaa dd...dd kk
// cc the count of the bytes after it (address, data, checksum), aaaa the
// address of the first data byte, two digits per data byte, kk the checksum:
// the low byte of the sum of cc, aaaa and the data bytes, inverted.  Files
// are read a line at a time, never held whole.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace eepgm {

/// Which programmer reads the records: they take different fields.
enum class RecordReader {
  kEeprom,  // count and address used; digits converted by hex value
  kRam,     // only the data digits, by the two-digit rule (capitals only)
};

/// The fields of an S1 record, as they stand in the line.
struct S1Fields {
  std::string count;    // positions 3-4
  std::string address;  // positions 5-8
  std::string data;     // positions 9 to L-2
};

/// Splits an S1 record of at least 10 characters into its fields.
S1Fields splitS1(std::string_view record);

/// The RAM loader's digit rule: each character's code minus 48, minus a
/// further 7 when that exceeds 9; the byte is 16 times the first plus the
/// second.  True values for "0" to "9" and "A" to "F" only.
uint8_t twoDigitByte(char high, char low);

/// What is wrong with an S1 record for `reader`, in plain words ("the count
/// says 19 bytes, the record holds 18"), or nothing when it can be sent as
/// it stands: at least 10 characters, hexadecimal digits after "S1", an even
/// number of data digits, a count that matches them, every byte inside the
/// chip's addresses 0000 to 1FFF (EEPROM: its 13 address lines would store a
/// byte for 2020 at 0020, and a request to FFxx is the start byte), capital
/// data digits (RAM, which ignores the addresses).  The checksum is not
/// compared here.
std::optional<std::string> recordProblem(std::string_view record, RecordReader reader);

/// The S1 records of an open S-record file, in file order.
class S1Reader {
 public:
  S1Reader(Files& files, Files::Handle handle) : files_(files), handle_(handle) {}
  /// Reads on to the next S1 record and leaves it in `record`: the line
  /// taken as one item (leading blanks and tabs skipped, up to a comma,
  /// trailing blanks dropped).  Returns false at the end of the file.
  bool next(std::string& record);
  /// The number of the line last read, from 1.
  long line() const { return line_; }

 private:
  Files& files_;
  Files::Handle handle_;
  long line_ = 0;
};

/// A line of an S-record file that keeps the file from being sent as it is.
struct RecordFault {
  long line;         // from 1; 0 for a fault of the whole file
  std::string what;  // in plain words
  std::string hint;  // how to mend it, or ""
  /// "Line 12: the count says 19 bytes, the record holds 18".
  std::string message() const;
};

/// What the check of a whole file found.
struct RecordCheck {
  /// Nothing of the file may be sent.
  std::optional<RecordFault> refused;
  /// The first record whose checksum does not add up, when nothing else is
  /// wrong: the file is sent only if the user says so.
  std::optional<RecordFault> checksum;
  long wrong_checksums = 0;
  /// The progress callback asked to stop.
  bool gave_up = false;
};

/// Called while a check reads a file, after every piece of kCheckPiece
/// bytes, with the bytes read so far and the file's size.  Returns false to
/// stop the check.
using CheckProgress = std::function<bool(long long done, long long size)>;
inline constexpr std::size_t kCheckPiece = 64 * 1024;

/// Reads the open file to its end (or its first fault) and checks it for
/// `reader`: every S1 record as recordProblem says; no S2 or S3 data
/// record (the bootstrap takes 16-bit addresses only); a text file (no NUL
/// byte) with at least one S-record line, and at least one S1 record when
/// it has data records written with a small "s" (they are skipped); each
/// checksum compared.  A file of only S0, S5 and S9 lines passes.
RecordCheck checkRecords(Files& files, Files::Handle handle, RecordReader reader,
                         const CheckProgress& progress = {});

}  // namespace eepgm
