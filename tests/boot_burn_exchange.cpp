// The EEPROM burn's exchange alone, on the built-in board once it has
// answered its reset: what it hands to the progress callbacks and what it
// returns.

#include <gtest/gtest.h>

#include <vector>

#include "boot/eeprom_burn.h"
#include "boot/srecord.h"
#include "platform/console.h"
#include "support/scenario.h"

namespace eepgm {
namespace {

TEST(BootBurnExchange, OutcomeByWhereTheWrongEchoFallsAndWhenNoneComes) {
  using Verdict = BurnedByte::Verdict;
  using End = BurnResult::End;
  struct Case {
    unsigned start;   // one record of 8 bytes counting up from 0
    int bad_cell;     // reads back with its low bit flipped
    long stop_after;  // the board stops answering after so many requests
    End end;
    std::vector<Verdict> verdicts;  // as the byte callback saw them
    long unverified;
    uint16_t first_unverified;
  };
  const Verdict ok = Verdict::kVerified, un = Verdict::kUnverified, no = Verdict::kFailed;
  const Case cases[] = {
      {0x0020, 0x0022, -1, End::kWrongEcho, {ok, ok, no}, 0, 0},
      {0x1FF2, 0x1FF4, -1, End::kWrongEcho, {ok, ok, no}, 0, 0},
      {0x0800, 0x0802, -1, End::kComplete, {ok, ok, un, ok, ok, ok, ok, ok}, 1, 0x0802},
      {0x1FF0, 0x1FF2, -1, End::kComplete, {ok, ok, un, ok, ok, ok, ok, ok}, 1, 0x1FF2},
      {0x0800, -1, 3, End::kTimeout, {ok, ok, ok, no}, 0, 0},
  };
  for (const Case& c : cases) {
    board::Config cfg = test::TestMachine::defaultBoard();
    cfg.faults.bad_cell = c.bad_cell;
    cfg.faults.stop_after = c.stop_after;
    test::TestMachine m(cfg);
    m.writeFile("PROG.s19", test::makeS19(c.start, 8));
    Platform& pf = *m.platform;
    bootstrap::Line line{pf.serial, pf.waiter, pf.clock, pf.controls};
    pf.serial.open(bootstrap::kPortSpecLower);
    ASSERT_EQ(bootstrap::awaitFirstByte(line), bootstrap::FirstByte::kArrived);
    const RecordFile records =
        readRecords(pf.files, pf.files.openRead("PROG.s19"), RecordReader::kEeprom);
    pf.files.closeAll();
    std::vector<uint16_t> starts;
    std::vector<BurnedByte> bytes;
    BurnProgress progress{[&](uint16_t a) { starts.push_back(a); },
                          [&](const BurnedByte& b) { bytes.push_back(b); }};
    BurnResult r = burnRecords(line, records, progress);

    const std::string at = hexDigits(c.start, 4);
    EXPECT_EQ(r.end, c.end) << at;
    EXPECT_EQ(starts, std::vector<uint16_t>{static_cast<uint16_t>(c.start)}) << at;
    std::vector<Verdict> verdicts;
    for (const BurnedByte& b : bytes) verdicts.push_back(b.verdict);
    EXPECT_EQ(verdicts, c.verdicts) << at;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      EXPECT_EQ(bytes[i].address, c.start + i) << at;
      EXPECT_EQ(bytes[i].place, static_cast<int>(i) + 1) << at;
      EXPECT_EQ(bytes[i].sent, i) << at;
    }
    EXPECT_EQ(r.unverified, c.unverified) << at;
    EXPECT_EQ(r.first_unverified, c.first_unverified) << at;
    if (c.end == End::kWrongEcho) {
      EXPECT_EQ(r.last.address, c.bad_cell) << at;
      EXPECT_EQ(r.last.sent, 2) << at;
      EXPECT_EQ(r.last.echo, 3) << at;
    }
    if (c.end == End::kTimeout) {
      EXPECT_EQ(r.last.place, 4) << at;
      EXPECT_FALSE(r.last.echo.has_value()) << at;
    }
    // The exchange leaves the line to its caller.
    EXPECT_TRUE(m.serial->isOpen()) << at;
  }
}

}  // namespace
}  // namespace eepgm
