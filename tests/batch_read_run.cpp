// eepgm-batch read, run --attach and check, against standalone boards.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "batch_support.h"

namespace batch_test {
namespace {

// No state is added to the base fixture; the tests differ in where the records, the board's own
// bytes and the report go.
class BatchReadRun : public BatchTest {};

/// The S1 records of `text` as (address, byte) cells.
std::vector<std::pair<unsigned, unsigned>> cellsOf(const std::string& text) {
  // Other record types are passed over and the checksum is not looked at; srec_cat judges that in
  // the read test.
  std::vector<std::pair<unsigned, unsigned>> cells;
  for (const std::string& l : lines(text)) {
    if (l.rfind("S1", 0) != 0) continue;
    const unsigned count = std::stoul(l.substr(2, 2), nullptr, 16);
    const unsigned address = std::stoul(l.substr(4, 4), nullptr, 16);
    // The count covers two address bytes and the checksum besides the data, hence the 3.
    // S1050040112287 has count 5 and gives (0040, 11) and (0041, 22). Adding to i rather than
    // subtracting from the unsigned count keeps a count below 3 from wrapping round.
    for (unsigned i = 0; i + 3 < count; ++i)
      cells.emplace_back(address + i, std::stoul(l.substr(8 + 2 * i, 2), nullptr, 16));
  }
  return cells;
}

// A round trip: known bytes are burnt, read back into a file, and that file is decoded both by
// cellsOf and by srec_cat, then compared with the board's EEPROM file.
TEST_F(BatchReadRun, ReadGivesRecordsSrecCatAcceptsHoldingTheChipsBytes) {
  if (std::system("srec_cat --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no srec_cat";
  const std::string link = startBoard("board", {"--instant"});
  std::string file = s1(0x0040, {0x11, 0x22});
  // Three records fill 0800 to 082F. The factor 7 makes them start with 00, 70 and E0, so a record
  // read from the wrong address shows. The read goes on to 0834, five cells past the burnt ones.
  for (unsigned a = 0x0800; a < 0x0830; a += 16) {
    std::vector<unsigned> data;
    for (unsigned i = 0; i < 16; ++i) data.push_back((a * 7 + i * 13) & 0xFF);
    file += s1(a, data);
  }
  writeFile(path("prog.s19"), file);
  ASSERT_EQ(batch({"burn", path("prog.s19"), "--port", link}).status, 0);

  // Addresses are hexadecimal with or without a prefix, and --to is inclusive: 0 to 0834 spans
  // 2101 addresses, less 123 and 1408 for the two gaps, which leaves 570.
  const Result r =
      batch({"read", "--port", link, "--from", "0", "--to", "$0834", "-o", path("out.s19")});
  ASSERT_EQ(r.status, 0) << r.err;
  // 0000-0834 less 08-82 and 0280-07FF.
  EXPECT_PRED2(contains, r.out, link + ": ok, 570 bytes read");
  const std::string records = readText(path("out.s19"));
  const auto cells = cellsOf(records);
  ASSERT_EQ(cells.size(), 570u);
  for (const auto& [address, value] : cells) {
    EXPECT_FALSE((address >= 0x08 && address <= 0x82) || (address >= 0x0280 && address <= 0x07FF))
        << std::hex << address << " is not read";
  }
  // A record holds at most 16 data bytes, so its count is at most 19.
  for (const std::string& l : lines(records)) {
    if (l.rfind("S1", 0) == 0) {
      EXPECT_LE(std::stoul(l.substr(2, 2), nullptr, 16), 16u + 3u) << l;
    }
  }
  EXPECT_EQ(lines(records).back(), "S9030000FC");

  // srec_cat takes the file without a word and finds the chip's bytes.
  const std::string cmd = "srec_cat " + path("out.s19") + " -crop 0x800 0x835 -offset -0x800 -o " +
                          path("out.bin") + " -binary 2>" + path("srec.err");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << readText(path("srec.err"));
  EXPECT_EQ(readText(path("srec.err")), "");
  // The EEPROM file is indexed by chip address. srec_cat's crop end is exclusive, so 0x800 to
  // 0x835 is 0x35 bytes, and the offset moves them to the start of out.bin for a direct
  // comparison.
  const std::string image = readText(path("board.bin"));
  ASSERT_EQ(image.size(), 0x2000u);
  EXPECT_EQ(readText(path("out.bin")), image.substr(0x0800, 0x35));
  EXPECT_EQ(cells[7].first, 0x07u);
  EXPECT_EQ(cells[8].first, 0x83u) << "the gap of the bootstrap ROM's RAM";

  // Without -o the records go to standard output and the report to error.
  const Result out = batch({"read", "--port", link, "--from", "0800", "--to", "0x0801"});
  ASSERT_EQ(out.status, 0) << out.err;
  // The pattern gives 00 and 0D for these two cells, framed by the header and end records and
  // nothing else.
  EXPECT_EQ(out.out, "S0030000FC\n" + s1(0x0800, {(0x0800 * 7) & 0xFF, (0x0800 * 7 + 13) & 0xFF}) +
                         "S9030000FC\n");
  EXPECT_PRED2(contains, out.err, link + ": ok, 2 bytes read");
}

TEST_F(BatchReadRun, RunAttachTalksToTheShippedTestProgram) {
  const std::string link = startBoard("board");
  // Standard input is a FIFO the test holds open until the echo is back, so
  // the end of input comes after it however slow the machine is.
  ASSERT_EQ(::mkfifo(path("input").c_str(), 0600), 0);
  // Child is used directly because batch() would wait for the end before the test could write any
  // input.
  Child c;
  c.start(batch_,
          commandLine({"run", EEPGM_SOURCE_DIR "/data/KXTEST.s19", "--port", link, "--attach"}),
          path("batch.out"), path("batch.err"), path("input"));
  // Opening a FIFO blocks until its other end is opened too, so this must come after the child has
  // started. The child's own open of its standard input waits for this one in turn.
  const int input = ::open(path("input").c_str(), O_WRONLY);
  ASSERT_GE(input, 0);
  const std::string text = "hello, board";
  ASSERT_EQ(::write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  EXPECT_TRUE(awaitText(path("batch.out"), ">" + text)) << readText(path("batch.out"));
  ::close(input);
  EXPECT_EQ(c.wait(), 0) << readText(path("batch.err"));
  EXPECT_EQ(readText(path("batch.out")), ">" + text)
      << "its first byte, then the echo of every byte sent";
  EXPECT_PRED2(contains, readText(path("batch.err")), link + ": ok, 27 bytes loaded");
}

// What the user was to get and did not is a failure, said as such.
TEST_F(BatchReadRun, RecordsOrResultsThatCannotBeWrittenAreAFailure) {
  // Every write to /dev/full fails for want of space. batch() cannot be used here, as it sends the
  // output to a file of its own.
  Child c;
  c.start(batch_,
          commandLine({"read", "--from", "0", "--to", "1F", "--port", "sim:" + path("r.bin")}),
          "/dev/full", path("batch.err"));
  EXPECT_EQ(c.wait(), 1);
  EXPECT_PRED2(contains, readText(path("batch.err")), "eepgm-batch: standard output: ");

  // Here only the records' file cannot be made; standard output works, so the failure is reported
  // there as JSON with the system's reason.
  Result r = batch({"read", "--from", "0", "--to", "1", "--port", "sim:" + path("r.bin"), "--json",
                    "-o", path("no/such/folder/o.s19")});
  EXPECT_EQ(r.status, 1);
  EXPECT_PRED2(contains, r.out, "\"outcome\":\"failed\"");
  EXPECT_PRED2(contains, r.out, "no/such/folder/o.s19: No such file or directory");

  // A port named with a byte that is no UTF-8 still gives JSON.
  r = batch({"read", "--from", "0", "--to", "1", "--port", "sim:" + path("q\xe9.bin"), "--json",
             "-o", path("o.s19")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_PRED2(contains, r.out, "q\\ufffd.bin\"");
}

// One board answers and one stays silent. The results keep the order of the --port options, and a
// single failed board makes the exit status 1 although the other passed.
TEST_F(BatchReadRun, CheckLoadsTheTestProgramAndSeesItEcho) {
  const std::string good = startBoard("good");
  const std::string user = startBoard("user", {"--silent"});
  const Result r = batch({"check", "--port", good, "--port", user, "--wait", "1"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 2u) << r.out;
  EXPECT_EQ(out[0], good + ": ok, 27 bytes loaded: the test program runs and echoes");
  EXPECT_PRED2(
      contains, out[1],
      user + ": failed, 0 bytes loaded: the board on " + user + " did not answer its reset");
}

}  // namespace
}  // namespace batch_test
