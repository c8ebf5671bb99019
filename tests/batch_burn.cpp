// eepgm-batch burn: several boards at once, each told apart; a file refused
// before anything is sent; a board pulled out while the others finish.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "batch_support.h"

namespace batch_test {
namespace {

// Three bytes of user EEPROM, one of EEPROM1, 64 of main EEPROM ($0800 +
// i holds i), the reset vector, and one byte of RAM.
std::string mixedFile() {
  std::string f = "S0030000FC\n" + s1(0x0030, {0xA1, 0xA2, 0xA3}) + s1(0x0100, {0x5C});
  for (unsigned a = 0x0800; a < 0x0840; a += 16) {
    std::vector<unsigned> data;
    for (unsigned i = 0; i < 16; ++i) data.push_back((a + i) & 0xFF);
    f += s1(a, data);
  }
  return f + s1(0x1FFE, {0x08, 0x00}) + s1(0x0050, {0x77}) + "S9030000FC\n";
}

class BatchBurn : public BatchTest {};

TEST_F(BatchBurn, TwoBoardsOneLostCellReportExactlyThatBoardAndAddress) {
  const std::string good = startBoard("good", {"--instant"});
  const std::string bad = startBoard("bad", {"--instant", "--lost-cell=0812"});
  writeFile(path("prog.s19"), mixedFile());

  Result r = batch({"burn", path("prog.s19"), "--port", good, "--port", bad});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              good + ": ok, 71 bytes burnt, 70 verified, 1 not verifiable",
                              bad + ": failed, 71 bytes burnt, 69 verified, 1 not verifiable, "
                                    "first failure at $0812: sent 12, read FF: 1 byte(s) read "
                                    "back wrong; likely: not programmed: programming time, "
                                    "supply or a worn cell"}));
  EXPECT_PRED2(contains, r.err, "reset the board on " + good);
  EXPECT_PRED2(contains, r.err, "reset the board on " + bad);
  EXPECT_EQ(eepromByte("good", 0x0812), 0x12);
  EXPECT_EQ(eepromByte("good", 0x1FFE), 0x08);
  EXPECT_EQ(eepromByte("bad", 0x0812), 0xFF) << "the lost cell kept nothing";
  EXPECT_EQ(eepromByte("bad", 0x0813), 0x13);

  // The read-back alone finds the same cell; as JSON, one object a board.
  r = batch({"verify", path("prog.s19"), "--port", good, "--port", bad, "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> objects = lines(r.out);
  ASSERT_EQ(objects.size(), 2u) << r.out;
  EXPECT_PRED2(contains, objects[0], "\"outcome\":\"ok\",\"verified\":67,\"failure\":null");
  EXPECT_PRED2(contains, objects[1], "\"port\":\"" + bad + "\"");
  EXPECT_PRED2(contains, objects[1],
               "\"outcome\":\"failed\",\"cause\":\"not-programmed\",\"verified\":66,"
               "\"failure\":{\"address\":\"0812\",\"sent\":\"12\",\"read\":\"FF\"}");

  // Without the read-back the lost cell goes unseen: the echo was right.
  r = batch({"burn", path("prog.s19"), "--port", bad, "--no-verify"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, bad + ": ok, 71 bytes burnt, not read back, 1 not verifiable\n");
}

// --trace: each board's bytes in a file of its own, as the menu program's
// trace writes them; a trace that cannot be written fails that board alone.
TEST_F(BatchBurn, EachBoardsBytesAreTracedInAFileOfItsOwn) {
  const std::string one = startBoard("one", {"--instant"});
  const std::string two = startBoard("two", {"--instant"});
  writeFile(path("prog.s19"), s1(0x0800, {0xA6, 0x41}));
  Result r = batch({"burn", path("prog.s19"), "--port", one, "--port", two, "--trace", path("t")});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& trace : {path("t.1"), path("t.2")}) {
    const std::string text = readText(trace);
    EXPECT_PRED2(contains, text, "# COM1 trace, ") << trace;
    // The first request, its echo, and the read-back of the second byte.
    EXPECT_PRED2(contains, text, " > 08 00 A6\n") << text;
    EXPECT_PRED2(contains, text, " < A6\n") << text;
    EXPECT_PRED2(contains, text, " > 08 01 FF\n") << text;
  }
  EXPECT_PRED2(contains, readText(path("t.1")), one);
  EXPECT_PRED2(contains, readText(path("t.2")), two);

  r = batch({"burn", path("prog.s19"), "--port", one, "--trace", path("no/such/folder/t")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out.rfind(one + ": failed, 0 bytes burnt", 0), 0u) << r.out;
  EXPECT_PRED2(contains, r.out, "trace file") << r.out;
}

TEST_F(BatchBurn, AWrongEchoInTheUserEepromAndAnAbsentPortStopThoseBoardsOnly) {
  const std::string good = startBoard("good", {"--instant"});
  const std::string bad = startBoard("bad", {"--instant", "--bad-cell=0031:10"});
  writeFile(path("prog.s19"), mixedFile());
  const Result r =
      batch({"burn", path("prog.s19"), "--port", good, "--port", bad, "--port", path("absent")});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_EQ(out[2].rfind(
                path("absent") + ": failed, 0 bytes burnt, 0 verified: cannot open the port: ", 0),
            0u)
      << out[2];
  EXPECT_EQ(out[0], good + ": ok, 71 bytes burnt, 70 verified, 1 not verifiable");
  EXPECT_EQ(out[1], bad +
                        ": failed, 2 bytes burnt, 1 verified, 1 not verifiable, first failure at "
                        "$0031: sent A2, read B2: wrong echo at $0031; likely: erased but not "
                        "programmed: programming time, supply, worn cell");
  EXPECT_EQ(eepromByte("bad", 0x0800), 0xFF) << "nothing sent after the wrong echo";
}

TEST_F(BatchBurn, ARefusedFileSendsNothingToAnyBoard) {
  HeldPty chip;
  ASSERT_TRUE(chip.ok());
  const std::string board = startBoard("board", {"--instant"});
  std::string bad_checksum = s1(0x0800, {0x01, 0x02});
  bad_checksum.replace(bad_checksum.size() - 3, 2, "00");
  struct Case {
    const char* name;
    std::string file;
    const char* why;
  } cases[] = {
      {"odd digits", "S1060800010203F\n", "refused, nothing sent: Line 1"},
      {"beyond the chip", s1(0x2000, {0x01}), "refused, nothing sent: Line 1"},
      {"blanks before a record at FF00", std::string(5000, ' ') + "S104FF00AA52\n",
       "refused, nothing sent: Line 1: a byte for FF00 lies outside"},
      {"wrong checksum", bad_checksum, "--accept-bad-checksum sends it all the same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path("prog.s19"), c.file);
    for (bool json : {false, true}) {
      std::vector<std::string> args = {"burn",      path("prog.s19"), "--port",
                                       chip.path(), "--port",         board};
      if (json) args.push_back("--json");
      const Result r = batch(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_PRED2(contains, r.err, c.why);
      EXPECT_EQ(r.err.find("reset the board"), std::string::npos) << r.err;
      EXPECT_EQ(chip.received(), "") << "bytes reached a board";
      // Every board is told, as any other outcome, with the reason.
      const std::vector<std::string> out = lines(r.out);
      ASSERT_EQ(out.size(), 2u) << r.out;
      for (std::size_t i = 0; i < 2; ++i) {
        const std::string port = i == 0 ? chip.path() : board;
        const std::string reason = r.err.substr(r.err.find("nothing sent: ") + 14);
        const std::string why = reason.substr(0, reason.find('\n'));
        if (json) {
          EXPECT_EQ(out[i].rfind("{\"port\":\"" + port +
                                     "\",\"command\":\"burn\",\"outcome\":"
                                     "\"refused\",\"burnt\":0,",
                                 0),
                    0u)
              << out[i];
          EXPECT_PRED2(contains, out[i], "\"message\":\"" + why + "\"");
        } else {
          EXPECT_EQ(out[i], port + ": refused, 0 bytes burnt, 0 verified: " + why);
        }
      }
    }
  }
  const int cell = eepromByte("board", 0x0800);
  EXPECT_TRUE(cell == -1 || cell == 0xFF) << "the board's EEPROM was written: " << cell;

  // Accepted, the file with the wrong checksum is burnt.
  writeFile(path("prog.s19"), bad_checksum);
  const Result r = batch({"burn", path("prog.s19"), "--port", board, "--accept-bad-checksum"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(eepromByte("board", 0x0801), 0x02);
}

TEST_F(BatchBurn, ABoardPulledOutMidBurnFailsAloneWhileTheOthersFinish) {
  // Line timing at 9600: 512 bytes take some two seconds each way; the
  // board to be pulled takes 50 ms a byte, so that it is still burning
  // however late the test gets to pull it.
  const std::string first = startBoard("first");
  const std::string pulled = startBoard("pulled", {"--program-time=0.05"});
  const std::string third = startBoard("third");
  std::string file;
  for (unsigned a = 0x0800; a < 0x0A00; a += 16) {
    std::vector<unsigned> data(16, a >> 4 & 0xFF);
    file += s1(a, data);
  }
  writeFile(path("prog.s19"), file);

  Child c;
  c.start(
      batch_,
      commandLine({"burn", path("prog.s19"), "--port", first, "--port", pulled, "--port", third}),
      path("batch.out"), path("batch.err"));
  // Pulled out once its second record has begun: the first one's echoes
  // have all come back by then.
  const double end = monotonic() + 60;
  while (eepromByte("pulled", 0x0810) != 0x81 && monotonic() < end) ::usleep(5'000);
  ASSERT_EQ(eepromByte("pulled", 0x0810), 0x81);
  board(1).signal(SIGKILL);
  EXPECT_EQ(c.wait(), 1);
  const std::vector<std::string> out = lines(readText(path("batch.out")));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], first + ": ok, 512 bytes burnt, 512 verified");
  ASSERT_PRED2(contains, out[1], pulled + ": failed, ");
  const long burnt = std::stol(out[1].substr((pulled + ": failed, ").size()));
  EXPECT_GE(burnt, 16) << out[1];
  EXPECT_LT(burnt, 512) << out[1];
  EXPECT_PRED2(contains, out[1], "hung up") << "the port's own words";
  EXPECT_EQ(out[2], third + ": ok, 512 bytes burnt, 512 verified");
  EXPECT_EQ(eepromByte("third", 0x09F0), 0x9F);
}

TEST_F(BatchBurn, SigintAtTheResetWaitGivesUp) {
  const std::string silent = startBoard("silent", {"--silent"});
  writeFile(path("prog.s19"), s1(0x0800, {0x01}));
  Child c;
  c.start(batch_, commandLine({"burn", path("prog.s19"), "--port", silent}), path("batch.out"),
          path("batch.err"));
  ASSERT_TRUE(awaitText(path("batch.err"), "reset the board on " + silent));
  c.signal(SIGINT);
  EXPECT_EQ(c.wait(), 2);
  EXPECT_EQ(readText(path("batch.out")),
            silent + ": gave-up, 0 bytes burnt, 0 verified: given up at the reset wait\n");

  // Without a signal the wait ends at its limit, and names the board.
  const Result r = batch({"burn", path("prog.s19"), "--port", silent, "--wait", "0.5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_PRED2(contains, r.out,
               "the board on " + silent + " did not answer its reset within 0.5 s");
}

// The file is read once, before any port opens: a file saved over while
// the boards wait for their reset changes nothing of what is burnt or read
// back.
TEST_F(BatchBurn, AFileSavedOverAtTheResetWaitIsNotWhatIsSent) {
  // At User the chip does not answer its reset until the switch is moved.
  // The batch is given the pty's own path, where it finds no control socket:
  // it cannot tell the switch, and waits for the chip as for a hand's Reset.
  const std::string link = startBoard("board", {"--instant", "--user"});
  const std::string pty = std::filesystem::canonical(link).string();
  writeFile(path("prog.s19"), s1(0x0800, {0xB1, 0xB2, 0xB3, 0xB4}));
  Child c;
  c.start(batch_, commandLine({"burn", path("prog.s19"), "--port", pty}), path("batch.out"),
          path("batch.err"));
  ASSERT_TRUE(awaitText(path("batch.err"), "reset the board on " + pty));
  writeFile(path("prog.s19"), "S104FF00AA52\n" + s1(0x0800, {0x01, 0x02, 0x03, 0x04, 0x05}));
  for (const std::vector<std::string>& ctl :
       {std::vector<std::string>{"switch", "bootstrap"}, std::vector<std::string>{"reset"}}) {
    std::vector<std::string> args = {"--ctl", link};
    args.insert(args.end(), ctl.begin(), ctl.end());
    Child cmd;
    cmd.start(board_, args, path("ctl.out"), path("ctl.err"));
    ASSERT_EQ(cmd.wait(), 0) << readText(path("ctl.err"));
  }
  EXPECT_EQ(c.wait(), 0) << readText(path("batch.err"));
  EXPECT_EQ(readText(path("batch.out")), pty + ": ok, 4 bytes burnt, 4 verified\n");
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(eepromByte("board", 0x0800 + i), 0xB1 + i);
  EXPECT_EQ(eepromByte("board", 0x0804), 0xFF);
}

// The file is read once for every board: a signal while a large file is
// read stops the reading at once, and nothing is sent.
TEST_F(BatchBurn, SigintWhileTheFileIsReadGivesUpTheReading) {
  HeldPty chip;
  ASSERT_TRUE(chip.ok());
  {
    // A record, then lines without records: a quarter of a gigabyte, read
    // for seconds.
    std::ofstream out(path("big.s19"), std::ios::binary);
    out << s1(0x0800, {0x01});
    const std::string ends(1 << 20, '\n');
    for (int i = 0; i < 256; ++i) out << ends;
  }
  for (bool json : {false, true}) {
    Child c;
    std::vector<std::string> args = {"burn", path("big.s19"), "--port", chip.path()};
    if (json) args.push_back("--json");
    c.start(batch_, commandLine(args), path("batch.out"), path("batch.err"));
    ASSERT_TRUE(c.awaitOpen(path("big.s19"))) << "the file was never opened";
    c.signal(SIGINT);
    EXPECT_EQ(c.wait(), 2);
    const std::string out = readText(path("batch.out"));
    if (json) {
      EXPECT_PRED2(contains, out, "\"outcome\":\"gave-up\"");
      EXPECT_PRED2(contains, out, "\"message\":\"given up reading " + path("big.s19") + "\"");
    } else {
      EXPECT_EQ(out, chip.path() + ": gave-up, 0 bytes burnt, 0 verified: given up reading " +
                         path("big.s19") + "\n");
    }
    EXPECT_EQ(readText(path("batch.err")).find("reset the board"), std::string::npos);
    EXPECT_EQ(chip.received(), "");
  }
}

// The demo burnt and the switch left at User, on a standalone board (its
// switch told through its control socket) and on the built-in one: that
// board fails with its cause, and nothing is burnt.
TEST_F(BatchBurn, AChipLeftAtUserFailsItsBoardWithTheCause) {
  const std::string demo = readText(EEPGM_SOURCE_DIR "/tests/fixtures/demo.s19");
  writeFile(path("demo.s19"), demo);
  std::string image(0x2000, '\xFF');
  eepgm::pokeS1(demo,
                [&](int a, int b) { image[static_cast<std::size_t>(a)] = static_cast<char>(b); });
  writeFile(path("user.bin"), image);
  writeFile(path("sim.bin"), image);
  const std::string linked = startBoard("user", {"--instant", "--user"});
  const std::string sim = "sim:" + path("sim.bin");
  Result r = batch({"burn", path("demo.s19"), "--port", linked, "--port", sim, "--json"}, "",
                   {"EEPGM_BOARD=instant,user"});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> objects = lines(r.out);
  ASSERT_EQ(objects.size(), 2u) << r.out;
  for (const std::string& object : objects) {
    EXPECT_PRED2(contains, object, "\"outcome\":\"failed\",\"cause\":\"user-mode\",\"burnt\":0,");
    EXPECT_PRED2(contains, object, "runs its own program");
  }
  for (const std::string& port : {linked, sim})
    EXPECT_PRED2(contains, r.err,
                 port +
                     ": the chip runs its own program: set the switch to Bootstrap and "
                     "press Reset");
  EXPECT_EQ(readText(path("user.bin")), image);
  EXPECT_EQ(readText(path("sim.bin")), image);

  // Set back to Bootstrap, the same board burns, and no cause is given.
  Child ctl;
  ctl.start(board_, {"--ctl", linked, "switch", "bootstrap"}, path("ctl.out"), path("ctl.err"));
  ASSERT_EQ(ctl.wait(), 0) << readText(path("ctl.err"));
  r = batch({"burn", path("demo.s19"), "--port", linked, "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_PRED2(contains, r.out, "\"outcome\":\"ok\",\"burnt\":");
}

TEST_F(BatchBurn, ABadCommandLineSendsNothingAndExitsWithFour) {
  writeFile(path("prog.s19"), s1(0x0800, {0x01}));
  const std::string f = path("prog.s19");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", "--port", "sim:x"},
      {"burn", "--port", "sim:x"},
      {"burn", f},
      {"burn", f, "--port", "sim", "--port", "sim"},
      {"burn", f, "--port", "sim:" + path("a"), "--port", "sim:" + path("a")},
      // One file not made yet, named two ways.
      {"burn", f, "--port", "sim:not-made-yet.bin", "--port", "sim:./not-made-yet.bin"},
      {"burn", f, "--port", "sim:x", "--wait", "0"},
      {"burn", f, "--port", "sim:x", "--echo-timeout", "0"},
      {"burn", f, "--port", "sim:x", "--echo-timeout", "61"},
      {"burn", f, "--port", "sim:x", "--echo-timeout"},
      {"burn", f, "--port", "sim:x", "--bogus"},
      {"read", "--port", "sim:x", "--from", "0800"},
      {"read", "--port", "sim:x", "--from", "0800", "--to", "2000"},
      {"read", "--port", "sim:x", "--from", "0900", "--to", "0800"},
      {"verify", f, "--port", "sim:x", "--no-verify"},
      {"run", f, "--port", "sim:x", "--port", "sim:y", "--attach"},
      {"burn", f, "--port", "sim:"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    const Result r = batch(args);
    EXPECT_EQ(r.status, 4);
    EXPECT_PRED2(contains, r.err, "eepgm-batch: ");
    EXPECT_EQ(r.out, "");
  }
  const Result words =
      batch({"burn", f, "--port", "sim:" + path("x.bin")}, "", {"EEPGM_BOARD=turbo"});
  EXPECT_EQ(words.status, 4);
  EXPECT_PRED2(contains, words.err, "EEPGM_BOARD: ");
  // A plain sim keeps its EEPROM where the board's words say.
  const Result shared = batch({"burn", f, "--port", "sim", "--port", "sim:" + path("z.bin")}, "",
                              {"EEPGM_BOARD=eeprom=" + path("z.bin")});
  EXPECT_EQ(shared.status, 4);
  EXPECT_PRED2(contains, shared.err, "named twice");
  EXPECT_FALSE(std::filesystem::exists(path("x.bin"))) << "no board was made";

  const Result help = batch({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_PRED2(contains, help.out, "Exit status: 0");
  EXPECT_PRED2(contains, help.out, "--echo-timeout SECONDS");
}

// A chip whose echo comes later than the echo time-out (here a board that
// takes half a second to program a byte) fails at its first byte with the
// chip's 0.1 s; --echo-timeout gives it the time it takes.
TEST_F(BatchBurn, AnEchoLaterThanTheEchoTimeOutFailsUnlessTheTimeOutIsLonger) {
  const std::string slow = startBoard("slow", {"--program-time=0.5"});
  writeFile(path("prog.s19"), s1(0x0800, {0x5A}));
  Child c;
  c.start(batch_, {"burn", path("prog.s19"), "--port", slow}, path("batch.out"), path("batch.err"));
  EXPECT_EQ(c.wait(), 1);
  EXPECT_PRED2(contains, readText(path("batch.out")), slow + ": failed, 0 bytes burnt");
  EXPECT_PRED2(contains, readText(path("batch.out")), "no echo within 100 ms at $0800");

  const Result r = batch({"burn", path("prog.s19"), "--port", slow, "--echo-timeout", "20"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, slow + ": ok, 1 bytes burnt, 1 verified\n");
  EXPECT_EQ(eepromByte("slow", 0x0800), 0x5A);
}

// The built-in board's EEPROM file: one that cannot be made keeps nothing
// and counts nothing as burnt; one that is no regular file is refused
// before anything is written, never waited on; one held by another board
// (here under a second name, a hard link) fails that board alone.
TEST_F(BatchBurn, ABuiltInBoardsEepromFileIsKeptOrItsBoardFails) {
  namespace fs = std::filesystem;
  writeFile(path("prog.s19"), s1(0x0800, {0xA6, 0x41}));
  writeFile(path("plain"), "x");
  Result r = batch({"burn", path("prog.s19"), "--port", "sim:" + path("plain/e.bin"), "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_PRED2(contains, r.out, "\"outcome\":\"failed\",\"burnt\":0,");
  EXPECT_PRED2(contains, r.out, "the board could not keep the byte at $0800: ");
  EXPECT_PRED2(contains, r.out, "plain/e.bin");

  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_directory(path("folder"));
  std::vector<std::pair<std::string, std::string>> refused = {{"fifo", "is a FIFO"},
                                                              {"folder", "is a folder"}};
  if (::geteuid() == 0 && ::mknod(path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
    refused.push_back({"null", "is a character device"});
  for (const auto& [name, why] : refused) {
    SCOPED_TRACE(name);
    const fs::file_status before = fs::status(path(name));
    r = batch({"burn", path("prog.s19"), "--port", "sim:" + path(name)});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "sim:" + path(name) + ": failed, 0 bytes burnt, 0 verified: cannot read " +
                         path(name) + ": " + why + ", not a regular file\n");
    EXPECT_EQ(fs::status(path(name)).type(), before.type()) << "left as it was";
  }

  const std::string held = startBoard("held", {"--instant"});
  fs::create_hard_link(path("held.bin"), path("same.bin"));
  r = batch({"burn", path("prog.s19"), "--port", "sim:" + path("same.bin"), "--port", held});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "sim:" + path("same.bin") +
                                  ": failed, 0 bytes burnt, 0 verified: cannot open the port: " +
                                  path("same.bin") + ": in use by another board",
                              held + ": ok, 2 bytes burnt, 2 verified"}));
  EXPECT_EQ(eepromByte("held", 0x0801), 0x41) << "burnt through the board that holds it";
}

}  // namespace
}  // namespace batch_test
