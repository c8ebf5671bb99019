/*
 * Parses an S-record text file into S1 records whose data bytes lie end to end in one shared
 * array. readRecords takes each line in pieces through LineItem, picks out the S1 lines, has
 * recordProblem check their form and only then decodes them, since the decoding steps rely on that
 * check. A malformed record, or a stop asked for by the progress callback, empties the result, so
 * no part of such a file can be sent. A wrong checksum is merely noted and the record kept.
 */
#include "boot/srecord.h"

#include "platform/console.h"

namespace eepgm {

namespace {

// The shortest S1 record: type, count, address and checksum, no data.
constexpr std::size_t kMinRecord = 10;
// Where the data text starts (0-based), and how many characters follow it.
constexpr std::size_t kDataStart = 8;
constexpr std::size_t kChecksumChars = 2;
// Bytes the count covers besides the data: two of address, one checksum.
constexpr unsigned kCountOverhead = 3;
// The chip decodes 13 address lines: 8 KB from 0000.
constexpr unsigned kLastChipAddress = 0x1FFF;

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isSmallHexLetter(char c) { return c >= 'a' && c <= 'f'; }

std::string quoted(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 32 || u >= 127) return "a character of code " + std::to_string(u);
  return std::string("\"") + c + "\"";
}

std::string tooLong(unsigned long long chars) {
  return "the record is " + std::to_string(chars) + " characters long; an S1 record has at most " +
         std::to_string(kMaxRecordChars);
}

}  // namespace

// The record must have at least 10 characters, or the length of the data would wrap below zero.
// "S1050080ABCD02" gives count "05", address "0080" and data "ABCD"; the checksum "02" is left
// out.
S1Fields splitS1(std::string_view record) {
  S1Fields f;
  f.count = std::string(record.substr(2, 2));
  f.address = std::string(record.substr(4, 4));
  f.data = std::string(record.substr(kDataStart, record.size() - kDataStart - kChecksumChars));
  return f;
}

// Right for 0-9 and capitals only: 'A' is 65 - 48 - 7 = 10, but 'a' comes out as 42, so "0a" would
// give 2A. This is why recordProblem turns small letters away for the RAM load.
uint8_t twoDigitByte(char high, char low) {
  auto value = [](char c) {
    int v = static_cast<unsigned char>(c) - 48;
    if (v > 9) v -= 7;
    return v;
  };
  return static_cast<uint8_t>(16 * value(high) + value(low));
}

// Returns the first problem found, or nothing for a sound record. The order matters: the length is
// checked before splitS1 cuts the text, and the digits before hexValue reads them. The leading
// "S1" is not looked at, as the caller has matched it.
std::optional<std::string> recordProblem(std::string_view record, RecordReader reader) {
  if (record.size() < kMinRecord) {
    return "the record is " + std::to_string(record.size()) +
           " characters long; an S1 record has at least 10";
  }
  if (record.size() > kMaxRecordChars) return tooLong(record.size());
  for (std::size_t i = 2; i < record.size(); ++i) {
    if (!isHexDigit(record[i]))
      return "character " + std::to_string(i + 1) + " (" + quoted(record[i]) +
             ") is not a hexadecimal digit";
  }
  S1Fields f = splitS1(record);
  if (f.data.size() % 2 != 0) {
    return "the data has an odd number of digits (" + std::to_string(f.data.size()) + ")";
  }
  // Four data digits are 2 bytes, so the count must say 2 + 3 = 5.
  std::size_t held = f.data.size() / 2 + kCountOverhead;
  std::string count_text = f.count;
  unsigned count = static_cast<uint16_t>(hexValue(count_text));
  if (count != held) {
    return "the count says " + std::to_string(count) + " bytes, the record holds " +
           std::to_string(held);
  }
  if (reader == RecordReader::kEeprom) {
    std::string address_text = f.address;
    unsigned address = static_cast<uint16_t>(hexValue(address_text));
    std::size_t n = f.data.size() / 2;
    // Without data there is no last byte, and the subtraction could wrap, so n is tested first.
    // One byte at 1FFF passes; two bytes there end at 2000 and are refused. An end past FFFF does
    // not fit four digits, hence the "on" wording below.
    if (n > 0 && address + n - 1 > kLastChipAddress) {
      unsigned last = address + static_cast<unsigned>(n) - 1;
      std::string span = n == 1          ? "a byte for " + hexDigits(address, 4) + " lies"
                         : last > 0xFFFF ? "bytes for " + hexDigits(address, 4) + " on lie"
                                         : "bytes for " + hexDigits(address, 4) + " to " +
                                               hexDigits(last, 4) + " lie";
      return span + " outside the chip's 0000 to 1FFF";
    }
  } else {
    // The RAM load ignores the records' addresses, so here only the digits of the data matter.
    for (char c : f.data)
      if (isSmallHexLetter(c)) return "the data holds small letters; write its digits in capitals";
  }
  return std::nullopt;
}

std::string RecordFault::message() const {
  return line > 0 ? "Line " + std::to_string(line) + ": " + what : what;
}

namespace {

// The checksum a record's bytes give, and the one it carries; the record
// has passed recordProblem.
std::pair<unsigned, unsigned> checksums(const std::string& record) {
  // Position i is in characters, not bytes.
  auto byteAt = [&](std::size_t i) {
    std::string two = record.substr(i, 2);
    return static_cast<unsigned>(hexValue(two)) & 0xFF;
  };
  unsigned sum = 0;
  // Runs from the count through the data and stops short of the checksum. For "S1050080ABCD02" the
  // sum is 05+00+80+AB+CD = 1FD; its low byte FD inverted is 02, which matches.
  for (std::size_t i = 2; i + kChecksumChars < record.size(); i += 2) sum += byteAt(i);
  return {~sum & 0xFF, byteAt(record.size() - kChecksumChars)};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// One line taken as one item, as lineItem takes it, fed a piece at a time:
// only the item's first kMaxRecordChars + 1 characters are kept, its
// length is counted whatever it is.
class LineItem {
 public:
  // The phase outlives the call, so an item may be split between pieces at any character. Once a
  // comma or a closing quote has ended the item, the rest of the line is ignored.
  void feed(std::string_view part) {
    for (char c : part) {
      switch (phase_) {
        case Phase::kLead:
          if (c == ' ' || c == '\t') break;
          if (c == '"') {
            phase_ = Phase::kQuoted;
            break;
          }
          // The first character belongs to the item itself, so it falls through to be kept.
          phase_ = Phase::kPlain;
          [[fallthrough]];
        case Phase::kPlain:
          if (c == ',') {
            phase_ = Phase::kRest;
            break;
          }
          keep(c);
          // The length moves up only at a non-blank, so inner blanks count once something follows
          // them, and trailing ones never do. Within quotes every character counts.
          if (c != ' ') length_ = seen_;
          break;
        case Phase::kQuoted:
          if (c == '"') {
            phase_ = Phase::kRest;
            break;
          }
          keep(c);
          length_ = seen_;
          break;
        case Phase::kRest:
          return;
      }
    }
  }
  /// The item's length, trailing blanks of an unquoted one not counted.
  unsigned long long length() const { return length_; }
  /// The item, when it was kept whole.
  std::string_view kept() const {
    return std::string_view(kept_).substr(0, static_cast<std::size_t>(length_));
  }
  // An item just one character over the limit is still whole and gets its refusal from
  // recordProblem; a longer one is refused by its counted length.
  bool whole() const { return length_ <= kept_.size(); }

 private:
  enum class Phase { kLead, kPlain, kQuoted, kRest };
  void keep(char c) {
    ++seen_;
    if (kept_.size() <= kMaxRecordChars) kept_ += c;
  }
  Phase phase_ = Phase::kLead;
  std::string kept_;
  unsigned long long seen_ = 0;
  unsigned long long length_ = 0;
};

}  // namespace

RecordFile readRecords(Files& files, Files::Handle handle, RecordReader reader,
                       const CheckProgress& progress) {
  RecordFile result;
  const long long size = files.size(handle);
  long long done = 0;
  long long reported = 0;
  // Asks the callback only after at least kCheckPiece more bytes, so a file smaller than that is
  // read without a call. False means the reading was stopped and the result emptied.
  auto goOn = [&]() {
    if (!progress || done - reported < static_cast<long long>(kCheckPiece)) return true;
    reported = done;
    if (progress(done, size)) return true;
    result.gave_up = true;
    result.checksum.reset();
    result.records.clear();
    result.bytes.clear();
    return false;
  };
  // The records go before the fault is returned, so a caller never holds half a file.
  auto refuse = [&](long line, std::string what, std::string hint = "") {
    result.refused = RecordFault{line, std::move(what), std::move(hint)};
    result.checksum.reset();
    result.records.clear();
    result.bytes.clear();
    return result;
  };

  long line = 0;
  long s_lines = 0;       // lines of any S-record type
  long skipped_line = 0;  // the first data record with a small "s"
  std::string part;
  while (!files.eof(handle)) {
    ++line;
    LineItem item;
    for (;;) {
      part.clear();
      bool ended = files.readLinePart(handle, part, kCheckPiece);
      // The line's end counts as one byte, which keeps `done` in step with the file size for the
      // percentage.
      done += static_cast<long long>(part.size()) + (ended ? 1 : 0);
      if (part.find('\0') != std::string::npos)
        return refuse(line, "a NUL byte: this is not a text file",
                      "An S-record file is text, one record a line.");
      item.feed(part);
      if (!goOn()) return result;
      if (ended) break;
    }
    const std::string_view text = item.kept();
    if (text.size() < 2) continue;
    const char type = text[1];
    // Noted rather than refused, since the file may hold proper S1 records too; it matters only if
    // none turns up.
    if (text[0] == 's' && (type == '1' || type == '2' || type == '3')) {
      if (skipped_line == 0) skipped_line = line;
      continue;
    }
    if (text[0] != 'S' || !isDigit(type)) continue;
    ++s_lines;
    if (type == '2' || type == '3') {
      return refuse(line,
                    std::string("an S") + type + " record (" + (type == '2' ? "24" : "32") +
                        "-bit address): the bootstrap takes only S1",
                    "Make S1 records, e.g. with srec_cat's -address-length=2");
    }
    // Other types, such as S0 or S9, carry nothing to load, but they have been counted as proof
    // that this is an S-record file.
    if (type != '1') continue;
    if (!item.whole()) return refuse(line, tooLong(item.length()));
    const std::string record(text);
    if (auto what = recordProblem(record, reader)) return refuse(line, *what);
    auto [gives, has] = checksums(record);
    if (gives != has) {
      // Only the first wrong checksum is described; later ones just raise the count.
      if (result.wrong_checksums++ == 0) {
        result.checksum = RecordFault{line,
                                      "the checksum is " + hexDigits(has, 2) +
                                          ", the record's bytes give " + hexDigits(gives, 2),
                                      ""};
      }
    }
    const std::size_t n = (record.size() - kDataStart - kChecksumChars) / 2;
    // Tested before anything is appended, so a file of exactly kMaxDataBytes still passes.
    if (static_cast<long>(result.records.size()) >= kMaxRecords ||
        static_cast<long>(result.bytes.size() + n) > kMaxDataBytes) {
      return refuse(line,
                    "more than " + std::to_string(kMaxDataBytes) + " data bytes or " +
                        std::to_string(kMaxRecords) +
                        " records by this line: far more than the chip's 8 KB",
                    "Choose the S-record file made for the chip.");
    }
    S1Record r;
    r.line = line;
    r.address = static_cast<uint16_t>(digitValue(record[4]) << 12 | digitValue(record[5]) << 8 |
                                      digitValue(record[6]) << 4 | digitValue(record[7]));
    // An index rather than a pointer, so it stays valid when the array grows and moves.
    r.first = static_cast<uint32_t>(result.bytes.size());
    r.size = static_cast<uint16_t>(n);
    // Each programmer's own digit rule; they agree on the digits the check
    // lets through for it.
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = kDataStart + 2 * i;
      result.bytes.push_back(
          reader == RecordReader::kRam
              ? twoDigitByte(record[at], record[at + 1])
              : static_cast<uint8_t>(digitValue(record[at]) << 4 | digitValue(record[at + 1])));
    }
    result.records.push_back(r);
  }
  if (size == 0 && line == 0) return refuse(0, "The file is empty.");
  // Comes before the s_lines test, because a file with only small "s" records would otherwise be
  // called no S-record file at all.
  if (result.records.empty() && skipped_line > 0) {
    return refuse(skipped_line, "a small \"s\" record, skipped: the file has no S1 record",
                  "Write the record types with a capital S.");
  }
  if (s_lines == 0) {
    return refuse(0, "No line of the file is an S-record: it is not an S-record file.",
                  "Assemble the source first, or choose its .s19 file.");
  }
  // The records can be empty here without a refusal, as for a file with nothing but an S9 line.
  return result;
}

}  // namespace eepgm
