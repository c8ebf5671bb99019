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
// How much of a line the file check keeps: far more than any record holds.
constexpr std::size_t kKeptLine = 4096;

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isSmallHexLetter(char c) { return c >= 'a' && c <= 'f'; }

std::string quoted(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 32 || u >= 127) return "a character of code " + std::to_string(u);
  return std::string("\"") + c + "\"";
}

}  // namespace

S1Fields splitS1(std::string_view record) {
  S1Fields f;
  f.count = std::string(record.substr(2, 2));
  f.address = std::string(record.substr(4, 4));
  f.data = std::string(record.substr(kDataStart, record.size() - kDataStart - kChecksumChars));
  return f;
}

uint8_t twoDigitByte(char high, char low) {
  auto value = [](char c) {
    int v = static_cast<unsigned char>(c) - 48;
    if (v > 9) v -= 7;
    return v;
  };
  return static_cast<uint8_t>(16 * value(high) + value(low));
}

std::optional<std::string> recordProblem(std::string_view record, RecordReader reader) {
  if (record.size() < kMinRecord) {
    return "the record is " + std::to_string(record.size()) +
           " characters long; an S1 record has at least 10";
  }
  for (std::size_t i = 2; i < record.size(); ++i) {
    if (!isHexDigit(record[i]))
      return "character " + std::to_string(i + 1) + " (" + quoted(record[i]) +
             ") is not a hexadecimal digit";
  }
  S1Fields f = splitS1(record);
  if (f.data.size() % 2 != 0) {
    return "the data has an odd number of digits (" + std::to_string(f.data.size()) + ")";
  }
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
    if (n > 0 && address + n - 1 > kLastChipAddress) {
      unsigned last = address + static_cast<unsigned>(n) - 1;
      std::string span = n == 1 ? "a byte for " + hexDigits(address, 4) + " lies"
                         : last > 0xFFFF ? "bytes for " + hexDigits(address, 4) + " on lie"
                                         : "bytes for " + hexDigits(address, 4) + " to " +
                                               hexDigits(last, 4) + " lie";
      return span + " outside the chip's 0000 to 1FFF";
    }
  } else {
    for (char c : f.data)
      if (isSmallHexLetter(c)) return "the data holds small letters; write its digits in capitals";
  }
  return std::nullopt;
}

bool S1Reader::next(std::string& record) {
  while (!files_.eof(handle_)) {
    std::string line = files_.readLine(handle_);
    ++line_;
    // As the line input takes an item; whatever follows a comma is not
    // part of a record.
    lineItem(line, record);
    if (record.size() >= 2 && record[0] == 'S' && record[1] == '1') return true;
  }
  return false;
}

std::string RecordFault::message() const {
  return line > 0 ? "Line " + std::to_string(line) + ": " + what : what;
}

namespace {

// The checksum a record's bytes give, and the one it carries; the record
// has passed recordProblem.
std::pair<unsigned, unsigned> checksums(const std::string& record) {
  auto byteAt = [&](std::size_t i) {
    std::string two = record.substr(i, 2);
    return static_cast<unsigned>(hexValue(two)) & 0xFF;
  };
  unsigned sum = 0;
  for (std::size_t i = 2; i + kChecksumChars < record.size(); i += 2) sum += byteAt(i);
  return {~sum & 0xFF, byteAt(record.size() - kChecksumChars)};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

RecordCheck checkRecords(Files& files, Files::Handle handle, RecordReader reader,
                         const CheckProgress& progress) {
  RecordCheck result;
  const long long size = files.size(handle);
  long long done = 0;
  long long reported = 0;
  auto goOn = [&]() {
    if (!progress || done - reported < static_cast<long long>(kCheckPiece)) return true;
    reported = done;
    if (progress(done, size)) return true;
    result.gave_up = true;
    return false;
  };
  auto refuse = [&](long line, std::string what, std::string hint = "") {
    result.refused = RecordFault{line, std::move(what), std::move(hint)};
    result.checksum.reset();
    return result;
  };

  long line = 0;
  long s_lines = 0;       // lines of any S-record type
  long s1_records = 0;
  long skipped_line = 0;  // the first data record with a small "s"
  while (!files.eof(handle)) {
    ++line;
    std::string text;
    // A long line is read in pieces, so that neither memory nor the time
    // before a key is looked at grows with it; only its start is kept.
    for (;;) {
      std::string part;
      bool ended = files.readLinePart(handle, part, kCheckPiece);
      done += static_cast<long long>(part.size()) + (ended ? 1 : 0);
      if (part.find('\0') != std::string::npos)
        return refuse(line, "a NUL byte: this is not a text file",
                      "An S-record file is text, one record a line.");
      if (text.size() < kKeptLine) text += part.substr(0, kKeptLine - text.size());
      if (!goOn()) return result;
      if (ended) break;
    }
    std::string item;
    lineItem(text, item);
    if (item.size() < 2) continue;
    const char type = item[1];
    if (item[0] == 's' && (type == '1' || type == '2' || type == '3')) {
      if (skipped_line == 0) skipped_line = line;
      continue;
    }
    if (item[0] != 'S' || !isDigit(type)) continue;
    ++s_lines;
    if (type == '2' || type == '3') {
      return refuse(line,
                    std::string("an S") + type + " record (" + (type == '2' ? "24" : "32") +
                        "-bit address): the bootstrap takes only S1",
                    "Make S1 records, e.g. with srec_cat's -address-length=2");
    }
    if (type != '1') continue;
    ++s1_records;
    if (auto what = recordProblem(item, reader)) return refuse(line, *what);
    auto [gives, has] = checksums(item);
    if (gives != has) {
      if (result.wrong_checksums++ == 0) {
        result.checksum = RecordFault{line, "the checksum is " + hexDigits(has, 2) +
                                                ", the record's bytes give " + hexDigits(gives, 2),
                                      ""};
      }
    }
  }
  if (size == 0 && line == 0) return refuse(0, "The file is empty.");
  if (s1_records == 0 && skipped_line > 0) {
    return refuse(skipped_line, "a small \"s\" record, skipped: the file has no S1 record",
                  "Write the record types with a capital S.");
  }
  if (s_lines == 0) {
    return refuse(0, "No line of the file is an S-record: it is not an S-record file.",
                  "Assemble the source first, or choose its .s19 file.");
  }
  return result;
}

}  // namespace eepgm
