/*
 * Checks the S-record input at two levels: single records in memory through recordProblem, splitS1
 * and twoDigitByte, then whole files that the SRecordFile fixture writes and hands to readRecords.
 * Expected messages are compared word for word, so a change of wording in the checks has to be
 * made here too. A wrong checksum does not refuse a file, and many inputs end in a 00 that does
 * not add up while their records are still expected to be kept.
 */
#include "boot/srecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "platform/console.h"
#include "support/test_host.h"

namespace eepgm {
namespace {

// The reader is part of the case because one record can pass for one reader and fail for the
// other, as S1040800aa00 does.
struct ProblemCase {
  const char* record;
  RecordReader reader;
  const char* problem;  // nullptr: the record can be sent
};

TEST(SRecordCheck, FindsWhatCannotBeSent) {
  // The address cases sit on both sides of the limit: two data bytes from 1FFE end at 1FFF and
  // pass, while from 1FFF the second would fall on 2000. A count of 13 is 19 bytes, so 2 for the
  // address, 16 of data and 1 checksum; the record with 15 data bytes holds 18.
  const ProblemCase cases[] = {
      // Well-formed records pass whatever their checksum.
      {"S1130010000102030405060708090A0B0C0D0E0FFF", RecordReader::kEeprom, nullptr},
      {"S1130010000102030405060708090A0B0C0D0E0FFF", RecordReader::kRam, nullptr},
      {"S1030000FC", RecordReader::kEeprom, nullptr},
      {"S1050800abcd00", RecordReader::kEeprom, nullptr},
      // The chip's 13 address lines end at 1FFF.
      {"S1051FFE0102FF", RecordReader::kEeprom, nullptr},
      {"S1051FFF0102FF", RecordReader::kEeprom,
       "bytes for 1FFF to 2000 lie outside the chip's 0000 to 1FFF"},
      {"S1042020AAFF", RecordReader::kEeprom,
       "a byte for 2020 lies outside the chip's 0000 to 1FFF"},
      {"S105FFFF0102FF", RecordReader::kEeprom,
       "bytes for FFFF on lie outside the chip's 0000 to 1FFF"},
      // The RAM load does not read the address.
      {"S105FFFF0102FF", RecordReader::kRam, nullptr},
      {"S10308000", RecordReader::kEeprom,
       "the record is 9 characters long; an S1 record has at least 10"},
      {"S1", RecordReader::kRam, "the record is 2 characters long; an S1 record has at least 10"},
      {"S1130800000102030405060708090A0B0C0D0E00", RecordReader::kEeprom,
       "the count says 19 bytes, the record holds 18"},
      {"S1050800AA00", RecordReader::kEeprom, "the count says 5 bytes, the record holds 4"},
      {"S1040800A00", RecordReader::kEeprom, "the data has an odd number of digits (1)"},
      {"S1040800GG00", RecordReader::kEeprom, "character 9 (\"G\") is not a hexadecimal digit"},
      {"S1040800 A00", RecordReader::kRam, "character 9 (\" \") is not a hexadecimal digit"},
      {"S1040800\tA00", RecordReader::kRam,
       "character 9 (a character of code 9) is not a hexadecimal digit"},
      {"S1040800aa00", RecordReader::kRam,
       "the data holds small letters; write its digits in capitals"},
      {"S1040800aa00", RecordReader::kEeprom, nullptr},
  };
  for (const auto& c : cases) {
    auto problem = recordProblem(c.record, c.reader);
    if (c.problem) {
      // A missing problem compares as "(none)", so the case fails with a readable text instead of
      // reading an empty optional.
      EXPECT_EQ(problem.value_or("(none)"), c.problem) << c.record;
    } else {
      // The streamed message is evaluated only when the check fails, so *problem is read only when
      // there is one.
      EXPECT_FALSE(problem) << c.record << ": " << *problem;
    }
  }
}

// The split goes by position alone: a count of 07 would call for four data bytes, yet the three
// that stand there come back unchanged.
TEST(SRecordFields, SplitsAtTheirPositions) {
  S1Fields f = splitS1("S1070812A1B2C3FF");
  EXPECT_EQ(f.count, "07");
  EXPECT_EQ(f.address, "0812");
  EXPECT_EQ(f.data, "A1B2C3");
}

TEST(SRecordFields, TwoDigitRuleGivesTrueValuesForCapitals) {
  // For "9F" the first digit is 57 - 48 = 9 and the second 70 - 48 - 7 = 15, so the byte is 9 * 16
  // + 15 = 159, or 9F.
  EXPECT_EQ(twoDigitByte('0', '0'), 0x00);
  EXPECT_EQ(twoDigitByte('9', 'F'), 0x9F);
  EXPECT_EQ(twoDigitByte('A', '5'), 0xA5);
  EXPECT_EQ(twoDigitByte('F', 'F'), 0xFF);
}

// files_ only borrows the object that host_ owns, so it is valid as long as the fixture is.
class SRecordFile : public ::testing::Test {
 protected:
  void SetUp() override { files_ = host_.files.get(); }
  // Each call writes the same t.s19 again, so a handle from an earlier call should have been read
  // before the next one.
  Files::Handle open(const std::string& contents) {
    host_.writeFile("t.s19", contents);
    return files_->openRead("t.s19");
  }
  test::TestHost host_;
  Files* files_ = nullptr;
};

// The records as (line, address, data bytes).
std::vector<std::tuple<long, unsigned, std::vector<unsigned>>> recordsOf(const RecordFile& f) {
  // Copies the bytes out of f and widens them to unsigned, so that they compare and print as
  // numbers and the result does not depend on f staying alive.
  std::vector<std::tuple<long, unsigned, std::vector<unsigned>>> out;
  for (const S1Record& r : f.records) {
    std::vector<unsigned> data;
    for (uint8_t b : f.data(r)) data.push_back(b);
    out.emplace_back(r.line, r.address, data);
  }
  return out;
}

TEST_F(SRecordFile, ReaderKeepsOnlyS1RecordsTakenAsItems) {
  Files::Handle h = open(
      "S00600004844521B\r\n"
      "\r\n"
      "s1040800AA00\r\n"
      "   S1040801BB00  \r\n"  // indented, trailing blanks: used
      "S9030000FC\r\n"
      "\t\"S1040802CC00\", x\n"  // a quoted item
      "S1040803dd00,junk\n"      // an item ends at a comma; small digits
      "S1030804F4\n"             // no data
      "S1040805EE00");           // no line end at the end of the file
  RecordFile f = readRecords(*files_, h, RecordReader::kEeprom);
  ASSERT_FALSE(f.refused) << f.refused->message();
  using R = std::tuple<long, unsigned, std::vector<unsigned>>;
  EXPECT_EQ(recordsOf(f),
            (std::vector<R>{R{4, 0x0801, {0xBB}}, R{6, 0x0802, {0xCC}}, R{7, 0x0803, {0xDD}},
                            R{8, 0x0804, {}}, R{9, 0x0805, {0xEE}}}));
}

TEST_F(SRecordFile, CheckNamesTheFirstBadLine) {
  Files::Handle h = open(
      "S00600004844521B\n"
      "S1040800AA00\n"
      "S1 this is not hex\n"
      "S1040800A00\n");
  RecordFile check = readRecords(*files_, h, RecordReader::kEeprom);
  ASSERT_TRUE(check.refused);
  EXPECT_EQ(check.refused->message(), "Line 3: character 3 (\" \") is not a hexadecimal digit");
  EXPECT_TRUE(check.records.empty()) << "a refused file keeps nothing to send";

  // 49 is the true checksum here: 04 + 08 + 00 + AA is B6, and B6 inverted is 49.
  Files::Handle good = open("S00600004844521B\nS1040800AA49\nS9030000FC\n");
  check = readRecords(*files_, good, RecordReader::kEeprom);
  EXPECT_FALSE(check.refused);
  EXPECT_FALSE(check.checksum);
  EXPECT_EQ(check.records.size(), 1u);
}

// A line is one item whatever its length: blanks before a record, however
// many, do not hide it from the check.
TEST_F(SRecordFile, LongLinesAreCheckedByTheSameRule) {
  const std::string pad(5000, ' ');
  struct Case {
    std::string line;
    const char* refused;   // nullptr: kept
    const char* checksum;  // the checksum fault, or nullptr
  };
  // Blanks count towards the length only when something other than a blank follows them within the
  // item: 12 characters, 5000 blanks and an "x" make 5013, while the blanks before a comma are
  // dropped. The lines of 3 MB are longer than kCheckPiece, so they reach the reader in many
  // pieces.
  const Case cases[] = {
      {pad + "S1040800AA00", nullptr, "Line 1: the checksum is 00, the record's bytes give 49"},
      {pad + "S104FF00AA52", "Line 1: a byte for FF00 lies outside the chip's 0000 to 1FFF",
       nullptr},
      {pad + "S1130820000102", "Line 1: the count says 19 bytes, the record holds 5", nullptr},
      {pad + "S1040800AA49" + pad + ",", nullptr, nullptr},
      {"S1040800AA49" + pad + "x",
       "Line 1: the record is 5013 characters long; an S1 record has "
       "at most 514",
       nullptr},
      {"S1" + std::string(3u << 20, '0'),
       "Line 1: the record is 3145730 characters long; an S1 "
       "record has at most 514",
       nullptr},
      {"S0" + std::string(3u << 20, 'x') + "\nS1040800AA49", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Failure messages show only the start and the length, since a line can be over three million
    // characters long.
    const std::string shown = c.line.substr(0, 8) + "... (" + std::to_string(c.line.size()) + ")";
    RecordFile f = readRecords(*files_, open(c.line + "\n"), RecordReader::kEeprom);
    // The handle was passed on without being kept, so closeAll releases it before the next case
    // writes the file again.
    files_->closeAll();
    if (c.refused) {
      ASSERT_TRUE(f.refused) << shown;
      EXPECT_EQ(f.refused->message(), c.refused) << shown;
      continue;
    }
    ASSERT_FALSE(f.refused) << shown << ": " << f.refused->message();
    // No fault on either side becomes "", so a missing checksum fault and an unexpected one both
    // fail here.
    EXPECT_EQ(f.checksum ? f.checksum->message() : "", c.checksum ? c.checksum : "") << shown;
    // This has to stop the test, because the next line reads records[0].
    ASSERT_EQ(f.records.size(), 1u) << shown;
    EXPECT_EQ(f.records[0].address, 0x0800) << shown;
  }
}

TEST_F(SRecordFile, MoreDataThanFarAboveAnyChipIsRefused) {
  // 32-byte records over the main EEPROM, again and again: just over the
  // bound, and just at it.
  auto file = [](long bytes) {
    std::string text;
    for (long done = 0; done < bytes; done += 32) {
      // The count 23 is 35 bytes: 2 for the address, 32 of data and 1 checksum. The start address
      // runs from 0800 to 17E0 and then wraps, so no record is refused for its address.
      std::string r = "S123" + hexDigits(0x0800 + static_cast<unsigned>(done % 0x1000), 4);
      r += std::string(64, '1');
      text += r + "00\n";
    }
    return text;
  };
  RecordFile f = readRecords(*files_, open(file(kMaxDataBytes + 32)), RecordReader::kEeprom);
  files_->closeAll();
  ASSERT_TRUE(f.refused);
  EXPECT_EQ(f.refused->message(),
            "Line 32769: more than 1048576 data bytes or 1048576 records "
            "by this line: far more than the chip's 8 KB");
  EXPECT_TRUE(f.bytes.empty());
  f = readRecords(*files_, open(file(kMaxDataBytes)), RecordReader::kEeprom);
  EXPECT_FALSE(f.refused) << f.refused->message();
  EXPECT_EQ(static_cast<long>(f.bytes.size()), kMaxDataBytes);
}

}  // namespace
}  // namespace eepgm
