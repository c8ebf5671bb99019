#pragma once
// Motorola S-record input for the bootstrap programmers.
//
// Only S1 records are used (a line whose item starts with "S1"); S2 and S3
// data refuse the file, and every other line (S0, S5, S9, a small "s1",
// empty lines) is skipped.
// An S1 record is
//   S1 cc aaaa dd...dd kk
// cc the count of the bytes after it (address, data, checksum), aaaa the
// address of the first data byte, two digits per data byte, kk the checksum:
// the low byte of the sum of cc, aaaa and the data bytes, inverted.  A file
// is read once, a piece of a line at a time, into the records that passed
// its check; the programmers send those and never read the file again.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

/// The longest S1 record: a count of FF, so 252 data bytes.
inline constexpr std::size_t kMaxRecordChars = 2 + 2 + 4 + 2 * 252 + 2;

/// What is wrong with an S1 record for `reader`, in plain words ("the count
/// says 19 bytes, the record holds 18"), or nothing when it can be sent as
/// it stands: 10 to kMaxRecordChars characters, hexadecimal digits after "S1", an even
/// number of data digits, a count that matches them, every byte inside the
/// chip's addresses 0000 to 1FFF (EEPROM: its 13 address lines would store a
/// byte for 2020 at 0020, and a request to FFxx is the start byte), capital
/// data digits (RAM, which ignores the addresses).  The checksum is not
/// compared here.
std::optional<std::string> recordProblem(std::string_view record, RecordReader reader);

/// A line of an S-record file that keeps the file from being sent as it is.
struct RecordFault {
  long line;         // from 1; 0 for a fault of the whole file
  std::string what;  // in plain words
  std::string hint;  // how to mend it, or ""
  /// "Line 12: the count says 19 bytes, the record holds 18".
  std::string message() const;
};

/// One S1 record of a file that passed its check.
struct S1Record {
  long line = 0;         // its line in the file, from 1
  uint16_t address = 0;  // the address of its first data byte
  uint32_t first = 0;    // where its data bytes start in RecordFile::bytes
  uint16_t size = 0;     // how many data bytes it holds
};

/// What the one read of a file found: its check, and the records that
/// passed it, which are all that is ever sent.
struct RecordFile {
  /// Nothing of the file may be sent; no records are kept.
  std::optional<RecordFault> refused;
  /// The first record whose checksum does not add up, when nothing else is
  /// wrong: the file is sent only if the user says so.
  std::optional<RecordFault> checksum;
  long wrong_checksums = 0;
  /// The progress callback asked to stop; no records are kept.
  bool gave_up = false;
  /// The S1 records in file order, and their data bytes one after another.
  std::vector<S1Record> records;
  std::vector<uint8_t> bytes;
  std::span<const uint8_t> data(const S1Record& r) const {
    return {bytes.data() + r.first, r.size};
  }
};

/// The most data bytes, and the most S1 records, a file may hold: far
/// above the chip's 8 KB, so that only a file that is no program for it
/// is refused, and what is kept stays bounded.
inline constexpr long kMaxDataBytes = 1L << 20;
inline constexpr long kMaxRecords = 1L << 20;

/// Called while a check reads a file, after every piece of kCheckPiece
/// bytes, with the bytes read so far and the file's size.  Returns false to
/// stop the check.
using CheckProgress = std::function<bool(long long done, long long size)>;
inline constexpr std::size_t kCheckPiece = 64 * 1024;

/// Reads the open file once, to its end (or its first fault), and checks
/// it for `reader`.  Every line is taken as one item by the line input's
/// rule (lineItem: leading blanks and tabs skipped, a quoted item, else up
/// to a comma without trailing blanks), whatever its length, read in
/// pieces so that neither memory nor the time before a key is looked at
/// grows with it.  Items of S1 records are checked as recordProblem says;
/// an S2 or S3 data record is refused (the bootstrap takes 16-bit
/// addresses only); the file must be text (no NUL byte) with at least one
/// S-record line, and at least one S1 record when it has data records
/// written with a small "s" (they are skipped); each checksum is compared;
/// more than kMaxDataBytes data bytes or kMaxRecords records are refused.
/// A file of only S0, S5 and S9 lines passes with no records.
RecordFile readRecords(Files& files, Files::Handle handle, RecordReader reader,
                       const CheckProgress& progress = {});

}  // namespace eepgm
