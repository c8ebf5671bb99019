// eepgm-batch on real boards' terms: the Reset pressed from the adapter's
// modem line (--reset), and what a burn says of a board that went wrong.

#include "batch_support.h"

namespace batch_test {
namespace {

class BatchReset : public BatchTest {};

// A port without modem lines says so once, and the wait goes on for a
// hand's Reset: the chip's byte that then comes starts the burn.
TEST_F(BatchReset, APortWithoutModemLinesSaysSoAndWaitsForAHand) {
  HeldPty chip;
  ASSERT_TRUE(chip.ok());
  writeFile(path("prog.s19"), s1(0x0800, {0x5A}));
  Child c;
  c.start(batch_,
          {"burn", path("prog.s19"), "--port", chip.path(), "--reset", "!rts:20", "--no-verify"},
          path("batch.out"), path("batch.err"));
  ASSERT_TRUE(
      awaitText(path("batch.err"),
                chip.path() + ": the port has no modem lines: press the board's Reset by hand\n"))
      << readText(path("batch.err"));
  chip.send(std::string(1, '\0'));
  const double end = monotonic() + 60;
  std::string got;
  while (got.size() < 3 && monotonic() < end) {
    got += chip.received();
    ::usleep(2'000);
  }
  EXPECT_EQ(got, std::string("\x08\x00\x5A", 3)) << "the request after the hand's Reset";
  chip.send("\x5A");
  EXPECT_EQ(c.wait(), 0) << readText(path("batch.err"));
  EXPECT_EQ(readText(path("batch.out")), chip.path() + ": ok, 1 bytes burnt, not read back\n");
  const std::string err = readText(path("batch.err"));
  EXPECT_EQ(err.find("modem lines"), err.rfind("modem lines")) << "told once: " << err;
}

TEST_F(BatchReset, AnEepgmBoardLinkKeepsItsSocketAndABadMethodIsRefused) {
  const std::string board = startBoard("board", {"--instant"});
  writeFile(path("prog.s19"), s1(0x0800, {0x5A}));
  Result r = batch({"burn", path("prog.s19"), "--port", board, "--reset", "dtr"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, board + ": ok, 1 bytes burnt, 1 verified\n");
  EXPECT_EQ(r.err.find("modem lines"), std::string::npos) << r.err;

  for (const char* bad : {"dtx", "dtr:0", "none:5"}) {
    r = batch({"burn", path("prog.s19"), "--port", board, "--reset", bad});
    EXPECT_EQ(r.status, 4) << bad;
    EXPECT_PRED2(contains, r.err, "eepgm-batch: --reset: \"" + std::string(bad) + "\"");
  }
  r = batch({"ports", "--reset", "dtr"});
  EXPECT_EQ(r.status, 4);
}

// A reset wait that ends without an answer says whether anything came.
TEST_F(BatchReset, AResetWaitWithoutAnAnswerSaysWhetherAnythingCame) {
  const std::string silent = startBoard("silent", {"--silent"});
  writeFile(path("prog.s19"), s1(0x0800, {0x01}));
  Result r = batch({"burn", path("prog.s19"), "--port", silent, "--wait", "0.5", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_PRED2(contains, r.out, "\"outcome\":\"failed\",\"cause\":\"no-answer\",");
  EXPECT_PRED2(contains, r.out,
               "did not answer its reset within 0.5 s: nothing came (no power, the wrong port, "
               "the switch, or Reset not pressed)");

  // A chip that sends a program's text: what came, in hex.
  HeldPty chip;
  ASSERT_TRUE(chip.ok());
  Child c;
  c.start(batch_, {"burn", path("prog.s19"), "--port", chip.path()}, path("batch.out"),
          path("batch.err"));
  ASSERT_TRUE(awaitText(path("batch.err"), "reset the board on " + chip.path()));
  chip.send("Hello from eepgm!\r\n");
  EXPECT_EQ(c.wait(), 1);
  EXPECT_EQ(readText(path("batch.out")),
            chip.path() +
                ": failed, 0 bytes burnt, 0 verified: the chip runs its own program (5 byte(s) "
                "came: 48 65 6C 6C 6F): set the switch to Bootstrap and press Reset\n");
}

// A cell that reads back wrong names its likely cause from the values; a
// burn of only what changed knows the old value too.  The file programs 12
// into $0812, over 35 where a case says so (burnt first through the
// built-in board on the same EEPROM file).
TEST_F(BatchReset, ACellThatReadsBackWrongNamesItsLikelyCause) {
  struct Case {
    std::vector<std::string> words;
    bool old;
    bool changed_only;
    const char* cause;
    const char* read;
    const char* likely;
  } cases[] = {
      {{"--lost-cell=0812"},
       false,
       false,
       "not-programmed",
       "FF",
       "not programmed: programming time, supply or a worn cell"},
      {{"--bad-cell=0812:01"},
       false,
       false,
       "erased-not-programmed",
       "13",
       "erased but not programmed: programming time, supply, worn cell"},
      {{"--no-erase"},
       true,
       false,
       "bits-cleared",
       "10",
       "programmed without erase (Erase switch off?) or a worn cell"},
      {{"--no-erase"},
       true,
       true,
       "no-erase",
       "10",
       "only bits cleared from the old 35: the Erase switch off"},
      {{"--lost-cell=0812"},
       true,
       true,
       "not-taken",
       "35",
       "still the old 35: the cell did not take the write"},
  };
  writeFile(path("new.s19"), s1(0x0812, {0x12}));
  writeFile(path("old.s19"), s1(0x0812, {0x35}));
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "b" + std::to_string(++n);
    SCOPED_TRACE(name + " " + c.cause);
    if (c.old) {
      const Result r = batch({"burn", path("old.s19"), "--port", "sim:" + path(name + ".bin")});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    std::vector<std::string> words = c.words;
    words.push_back("--instant");
    const std::string board = startBoard(name, words);
    std::vector<std::string> args = {"burn", path("new.s19"), "--port", board, "--json"};
    if (c.changed_only) args.push_back("--changed-only");
    const Result r = batch(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_PRED2(contains, r.out, std::string("\"cause\":\"") + c.cause + "\"");
    EXPECT_PRED2(contains, r.out,
                 std::string("\"failure\":{\"address\":\"0812\",\"sent\":\"12\",\"read\":\"") +
                     c.read + (c.changed_only ? "\",\"old\":\"35\"}" : "\"}"));
    // The echo already tells, where the board echoes what the cell holds.
    EXPECT_PRED2(contains, r.out, std::string("; likely: ") + c.likely + "\"");
  }
}

std::string hex(unsigned v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
  return buf;
}

// The requests of a trace, one "AH AL DD" a request.
std::vector<std::string> requests(const std::string& trace) {
  std::vector<std::string> out;
  for (const std::string& l : lines(trace))
    if (const std::size_t at = l.find(" > "); at != std::string::npos && l.size() == at + 11)
      out.push_back(l.substr(at + 3));
  return out;
}

// Two images of EEPROM1, main EEPROM and the user EEPROM, and a byte of RAM:
// the second differs from the first in one cell of each EEPROM.
std::string image(bool second) {
  std::string f = s1(0x0030, {0xA1, second ? 0xB2u : 0xA2u, 0xA3});
  f += s1(0x0100, {0x5C}) + s1(0x0050, {0x77});
  for (unsigned a = 0x0800; a < 0x0840; a += 16) {
    std::vector<unsigned> data;
    for (unsigned i = 0; i < 16; ++i) data.push_back((a + i) & 0xFF);
    if (second && a == 0x0810) data[5] = 0x00;
    f += s1(a, data);
  }
  return f + "S9030000FC\n";
}

TEST_F(BatchReset, AChangedOnlyBurnReadsEveryCellAndProgramsOnlyTheChangedOnes) {
  const std::string board = startBoard("board", {"--instant"});
  writeFile(path("a.s19"), image(false));
  writeFile(path("b.s19"), image(true));
  Result r = batch({"burn", path("a.s19"), "--port", board});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  r = batch({"burn", path("b.s19"), "--port", board, "--changed-only", "--trace", path("t")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The user EEPROM byte is checked by its echo, the main EEPROM's by its
  // read-back; the RAM byte is sent as ever.
  EXPECT_EQ(r.out, board + ": ok, 3 bytes burnt, 2 verified, 66 already right, 1 not verifiable\n");
  std::vector<std::string> want;
  for (unsigned a : {0x30u, 0x31u, 0x32u, 0x100u})
    want.push_back(hex(a >> 8) + " " + hex(a & 0xFF) + " FF");
  for (unsigned a = 0x0800; a < 0x0840; ++a)
    want.push_back(hex(a >> 8) + " " + hex(a & 0xFF) + " FF");
  want.insert(want.end(), {"00 31 B2", "00 50 77", "08 15 00", "08 15 FF"});
  EXPECT_EQ(requests(readText(path("t"))), want);
  EXPECT_EQ(eepromByte("board", 0x0031), 0xB2);
  EXPECT_EQ(eepromByte("board", 0x0815), 0x00);

  // All right already: nothing programmed, nothing read back.
  r = batch({"burn", path("b.s19"), "--port", board, "--changed-only", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_PRED2(contains, r.out, "\"burnt\":1,\"verified\":0,\"already_right\":68,") << r.out;

  r = batch({"verify", path("b.s19"), "--port", board, "--changed-only"});
  EXPECT_EQ(r.status, 4);
  EXPECT_PRED2(contains, r.err, "--changed-only is for burn");
}

}  // namespace
}  // namespace batch_test
