/*
 * Pins down the S-record rules at two levels. The record functions are called directly on literal
 * strings, with the fault texts compared word for word, so a change of wording fails here too. The
 * file reader and the whole-file check run through a real Files object on a temporary folder,
 * which the fixture makes and removes around each test.
 */
#include "boot/srecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace eepgm {
namespace {

struct ProblemCase {
  const char* record;
  RecordReader reader;
  const char* problem;  // nullptr: the record can be sent
};

TEST(SRecordCheck, FindsWhatCannotBeSent) {
  // The count covers two address bytes, the data and the checksum: 13 hex is 19, for 16 data
  // bytes. Two bytes at 1FFF end at 2000, one past the chip. At FFFF the end would be 10000, too
  // long for four digits, hence the "on" wording.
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
      {"S1042020AAFF", RecordReader::kEeprom, "a byte for 2020 lies outside the chip's 0000 to 1FFF"},
      {"S105FFFF0102FF", RecordReader::kEeprom, "bytes for FFFF on lie outside the chip's 0000 to 1FFF"},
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
      // value_or makes a record that wrongly passes fail as a plain text mismatch, without reading
      // an empty optional.
      EXPECT_EQ(problem.value_or("(none)"), c.problem) << c.record;
    } else {
      // The streamed part is evaluated only on failure, when a problem exists to be read.
      EXPECT_FALSE(problem) << c.record << ": " << *problem;
    }
  }
}

TEST(SRecordFields, SplitsAtTheirPositions) {
  S1Fields f = splitS1("S1070812A1B2C3FF");
  EXPECT_EQ(f.count, "07");
  EXPECT_EQ(f.address, "0812");
  EXPECT_EQ(f.data, "A1B2C3");
}

// For "A5", A is 65 - 48 = 17, less 7 is 10, and 16 * 10 + 5 is A5 hex.
TEST(SRecordFields, TwoDigitRuleGivesTrueValuesForCapitals) {
  EXPECT_EQ(twoDigitByte('0', '0'), 0x00);
  EXPECT_EQ(twoDigitByte('9', 'F'), 0x9F);
  EXPECT_EQ(twoDigitByte('A', '5'), 0xA5);
  EXPECT_EQ(twoDigitByte('F', 'F'), 0xFF);
}

class SRecordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("eepgm-srec-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    files_ = std::make_unique<Files>(dir_.string(), dir_.string());
  }
  void TearDown() override {
    files_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Binary mode keeps the line ends as each test writes them. The temporary stream closes at the
  // end of its statement, so the contents are on disk before openRead. A second call overwrites
  // the same file.
  Files::Handle open(const std::string& contents) {
    std::ofstream(dir_ / "t.s19", std::ios::binary) << contents;
    return files_->openRead("t.s19");
  }
  std::filesystem::path dir_;
  std::unique_ptr<Files> files_;
};

TEST_F(SRecordFile, ReaderTakesOnlyS1RecordsAsItems) {
  Files::Handle h = open(
      "S00600004844521B\r\n"
      "\r\n"
      "s1040800AA00\r\n"
      "   S1040801BB00  \r\n"  // indented, trailing blanks: used
      "S9030000FC\r\n"
      "S2050008000000\n"
      "S1040802CC00,junk\n"  // an item ends at a comma
      "S1040803DD00");       // no line end at the end of the file
  S1Reader in(*files_, h);
  std::string r;
  ASSERT_TRUE(in.next(r));
  EXPECT_EQ(r, "S1040801BB00");
  // Skipped lines count too, so a reported number matches the line in the file.
  EXPECT_EQ(in.line(), 4);
  ASSERT_TRUE(in.next(r));
  EXPECT_EQ(r, "S1040802CC00");
  EXPECT_EQ(in.line(), 7);
  ASSERT_TRUE(in.next(r));
  EXPECT_EQ(r, "S1040803DD00");
  EXPECT_FALSE(in.next(r));
}

TEST_F(SRecordFile, CheckNamesTheFirstBadLine) {
  Files::Handle h = open(
      "S00600004844521B\n"
      "S1040800AA00\n"
      "S1 this is not hex\n"
      "S1040800A00\n");
  RecordCheck check = checkRecords(*files_, h, RecordReader::kEeprom);
  ASSERT_TRUE(check.refused);
  EXPECT_EQ(check.refused->message(), "Line 3: character 3 (\" \") is not a hexadecimal digit");

  // 04 + 08 + 00 + AA is B6, inverted 49, so this checksum agrees.
  Files::Handle good = open("S00600004844521B\nS1040800AA49\nS9030000FC\n");
  check = checkRecords(*files_, good, RecordReader::kEeprom);
  EXPECT_FALSE(check.refused);
  EXPECT_FALSE(check.checksum);
}

}  // namespace
}  // namespace eepgm
