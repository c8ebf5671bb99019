// S-record files of any bytes, through the one reader (readRecords), the
// record checks and both programmers on the simulated board.
//
// - The reader takes each line as the line input's item (lineItem), however
//   long the line: the records it keeps are exactly the S1 items of the
//   file, split here by the format's own rules, with their lines, addresses
//   and data bytes.
// - A record either check accepts has its fields in range: hexadecimal
//   digits, a count that matches its data, and (EEPROM) no byte past 1FFF;
//   the file check refuses every file with a record that fails, naming its
//   line or an earlier one (it also refuses S2 and S3 records, a NUL byte
//   and files without an S1 record).  A wrong checksum is sent when the
//   user says so.
// - The burn sends nothing for a file with a bad record; otherwise it sends
//   exactly one request per data byte, each record's bytes at consecutive
//   addresses from its own, none past FFFF (the address never wraps to
//   0000), in file order, stopping early only where it reports an error.
// - The RAM load sends nothing for a file with a bad record; otherwise its
//   requests go to $007D on, never past the 97 bytes of the load area,
//   followed by the start byte only when the whole file fitted.
#include "boot/srecord.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "boot/program_eeprom.h"
#include "boot/program_ram.h"
#include "platform/console.h"
#include "shell/bootstrap_commands.h"
#include "support/scenario.h"

namespace {

using namespace eepgm;

constexpr const char* kName = "PROG.S19";
constexpr unsigned kLoadStart = 0x7D;
constexpr std::size_t kLoadLimit = 97;

[[noreturn]] void fail(const std::string& what, const std::string& record = "") {
  std::fprintf(stderr, "%s%s%s\n", what.c_str(), record.empty() ? "" : ": ", record.c_str());
  std::abort();
}

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

unsigned hexAt(const std::string& s, std::size_t at, std::size_t n) {
  unsigned v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 16 + static_cast<unsigned>(digit(s[at + i]));
  return v;
}

struct Record {
  long line;
  std::string text;
};

// An accepted record, taken apart by the format rather than by the reader.
struct Fields {
  unsigned address;
  std::vector<uint8_t> data;
};

Fields checkAccepted(const std::string& r, RecordReader reader) {
  if (r.size() < 10 || r[0] != 'S' || r[1] != '1') fail("accepted a short record", r);
  for (std::size_t i = 2; i < r.size(); ++i)
    if (digit(r[i]) < 0) fail("accepted a record with a non-digit", r);
  if ((r.size() - 10) % 2 != 0) fail("accepted an odd number of data digits", r);
  Fields f;
  f.address = hexAt(r, 4, 4);
  for (std::size_t i = 8; i + 2 < r.size(); i += 2)
    f.data.push_back(static_cast<uint8_t>(hexAt(r, i, 2)));
  if (hexAt(r, 2, 2) != f.data.size() + 3) fail("accepted a count that does not match", r);
  if (reader == RecordReader::kEeprom && !f.data.empty() && f.address + f.data.size() - 1 > 0x1FFF)
    fail("accepted a record past the chip's 1FFF", r);
  if (reader == RecordReader::kRam)
    for (std::size_t i = 8; i + 2 < r.size(); ++i)
      if (r[i] >= 'a' && r[i] <= 'f') fail("accepted small letters for the RAM load", r);
  return f;
}

// The S1 items of the file, each line taken whole by lineItem: a line ends
// at CR LF, LF or CR, and a line end at the file's end starts no line.
std::vector<Record> s1Items(const std::string& file) {
  std::vector<Record> out;
  long line = 0;
  std::size_t at = 0;
  while (at < file.size()) {
    ++line;
    std::size_t end = file.find_first_of("\r\n", at);
    if (end == std::string::npos) end = file.size();
    std::string item;
    lineItem(std::string_view(file).substr(at, end - at), item);
    if (item.size() >= 2 && item[0] == 'S' && item[1] == '1') out.push_back({line, item});
    at = end;
    if (at == file.size()) break;
    const bool cr = file[at++] == '\r';
    if (cr && at < file.size() && file[at] == '\n') ++at;
  }
  return out;
}

// What the checks found: the fields of each record when the file may be
// sent, and whether a wrong checksum makes the programmer ask first.
struct Checked {
  std::optional<std::vector<Fields>> records;
  bool asks = false;
};

// The checks of every record for `reader`, against what the one reader
// found and kept.
Checked checkAll(test::TestMachine& m, const std::vector<Record>& rs, RecordReader reader) {
  std::optional<long> bad_line;
  std::vector<Fields> fields;
  std::vector<long> lines;
  for (const Record& r : rs) {
    if (recordProblem(r.text, reader)) {
      if (!bad_line) bad_line = r.line;
    } else if (!bad_line) {
      fields.push_back(checkAccepted(r.text, reader));
      lines.push_back(r.line);
    }
  }
  Files& files = *m.files;
  RecordFile check = readRecords(files, files.openRead(kName), reader);
  files.closeAll();
  const std::optional<RecordFault>& fault = check.refused;
  if (bad_line && !fault) fail("the file check let a bad record pass");
  if (fault && bad_line && fault->line > *bad_line) fail("the file check names a later line");
  if (fault) {
    if (!check.records.empty() || !check.bytes.empty()) fail("a refused file kept records");
    return {};
  }
  if (check.records.size() != fields.size()) fail("the reader kept other records than the file's");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const S1Record& r = check.records[i];
    const auto data = check.data(r);
    if (r.line != lines[i] || r.address != fields[i].address ||
        !std::equal(data.begin(), data.end(), fields[i].data.begin(), fields[i].data.end()))
      fail("a kept record differs from the file's", rs[i].text);
  }
  return {fields, check.checksum.has_value()};
}

std::string request(unsigned high, unsigned low, unsigned data) {
  return {static_cast<char>(high), static_cast<char>(low), static_cast<char>(data)};
}

bool screenShows(const test::TestMachine& m, const std::string& text) {
  for (int r = 1; r <= 25; ++r)
    if (m.screen.rowText(r).find(text) != std::string::npos) return true;
  return false;
}

void burn(test::TestMachine& m, const Checked& checked) {
  const std::optional<std::vector<Fields>>& records = checked.records;
  std::string expected;
  if (records) {
    for (const Fields& f : *records) {
      for (std::size_t i = 0; i < f.data.size(); ++i) {
        unsigned address = f.address + static_cast<unsigned>(i);
        if (address > 0xFFFF) fail("a byte past FFFF would be sent");
        expected += request(address >> 8, address & 0xFF, f.data[i]);
      }
    }
  }
  // A wrong checksum is sent all the same.  The burn then asks for a key
  // once, at its end, whichever way it ends; keys pressed during the reset
  // wait would be thrown away.
  if (checked.asks) {
    m.script.when(0, "Press Y to burn");
    m.script.key("Y");
  }
  m.script.when(25, "Press any key");
  m.script.key(" ");
  BurnOutcome outcome = BurnOutcome::kGaveUp;
  std::string name = kName;
  test::RunResult r =
      test::runRoutine(m, [&](Platform& pf, State& st) { outcome = burnCommand(pf, st, name); });
  if (!r.ended) fail("the burn did not end: " + r.why);
  const std::string& wire = m.board->wireFromPc();
  if (!records) {
    if (!wire.empty()) fail("a file with a bad record was sent");
    if (outcome == BurnOutcome::kComplete || outcome == BurnOutcome::kUnverified)
      fail("a file with a bad record was not reported");
    return;
  }
  if (outcome == BurnOutcome::kComplete || outcome == BurnOutcome::kUnverified) {
    if (wire != expected) fail("the burn sent other requests than the file's bytes");
    return;
  }
  if (wire.size() % 3 != 0 || expected.compare(0, wire.size(), wire) != 0)
    fail("a stopped burn sent other requests than the file's bytes");
  if (!screenShows(m, "Error at address") && !screenShows(m, "Time out detected"))
    fail("the burn stopped without saying why");
}

void load(test::TestMachine& m, const Checked& checked) {
  const std::optional<std::vector<Fields>>& records = checked.records;
  std::string expected;
  std::size_t bytes = 0;
  if (records) {
    for (const Fields& f : *records) {
      for (uint8_t b : f.data) {
        if (bytes < kLoadLimit) expected += request(0, kLoadStart + bytes, b);
        ++bytes;
      }
    }
    if (bytes <= kLoadLimit) expected += '\xFF';
  }
  // Only a load that fails asks for a key, and a wrong checksum asks first.
  if (checked.asks) {
    m.script.when(0, "Press Y to load");
    m.script.key("Y");
  }
  m.script.when(25, "Press any key");
  m.script.key(" ");
  std::string name = kName;
  std::size_t before = m.board->wireFromPc().size();
  test::RunResult r =
      test::runRoutine(m, [&](Platform& pf, State& st) { loadCommand(pf, st, name); });
  if (!r.ended) fail("the RAM load did not end: " + r.why);
  std::string wire = m.board->wireFromPc().substr(before);
  if (!records) {
    if (!wire.empty()) fail("a file with a bad record was loaded");
    return;
  }
  if (wire != expected) fail("the RAM load sent other requests than the file's bytes");
  if (bytes > kLoadLimit && !screenShows(m, "File too long")) fail("a long file was not reported");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  test::TestMachine m;
  m.writeFile(kName, file);
  std::vector<Record> records = s1Items(file);
  auto eeprom = checkAll(m, records, RecordReader::kEeprom);
  auto ram = checkAll(m, records, RecordReader::kRam);
  burn(m, eeprom);
  load(m, ram);
  return 0;
}
