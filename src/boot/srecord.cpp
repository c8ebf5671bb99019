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
    if (n > 0 && address + n - 1 > 0xFFFF) return "the record runs past address FFFF";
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

std::string RecordFault::message() const { return "Line " + std::to_string(line) + ": " + what; }

std::optional<RecordFault> checkRecords(Files& files, Files::Handle handle, RecordReader reader) {
  S1Reader in(files, handle);
  std::string record;
  while (in.next(record)) {
    if (auto what = recordProblem(record, reader)) return RecordFault{in.line(), *what};
  }
  return std::nullopt;
}

}  // namespace eepgm
