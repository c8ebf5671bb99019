#pragma once
// Motorola S-record input for the bootstrap programmers.
//
// Only S1 records are used (a line whose first two characters are "S1");
// every other line (S0, S9, S2 ..., a small "s1", empty lines) is skipped.
// An S1 record is
//   S1 cc aaaa dd...dd kk
// cc the count of the bytes after it (address, data, checksum), aaaa the
// address of the first data byte, two digits per data byte, kk the checksum,
// which is never read.  Files are read a line at a time, never held whole.

#include <cstdint>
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
/// number of data digits, a count that matches them, no byte beyond address
/// FFFF (EEPROM), capital data digits (RAM).  The checksum is not compared.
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

/// The first S1 record of a file that cannot be sent.
struct RecordFault {
  long line;
  std::string what;
  /// "Line 12: the count says 19 bytes, the record holds 18".
  std::string message() const;
};

/// Reads the open file to its end and checks every S1 record for `reader`.
/// Returns the first fault, or nothing when every record can be sent.
std::optional<RecordFault> checkRecords(Files& files, Files::Handle handle, RecordReader reader);

}  // namespace eepgm
