// The look both programmers take at a file before the port opens: what the
// chip cannot take is refused with its line and fault and nothing is sent,
// a wrong checksum is sent only when the user says so, a large file shows
// how far the reading has come and ESC stops it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "boot/program_eeprom.h"
#include "boot/program_ram.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "shell/bootstrap_commands.h"
#include "shell/program.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

// Checks what the burn and load commands do with a file before they open the port, and that the
// bytes they send are the bytes they checked. runOn is the shared path: it writes PROG.s19, queues
// each expected text with the key that answers it, runs the chosen command and returns the screen
// as it was at the first of those texts. The two commands report differently: burnCommand hands
// back an outcome, while a refused or declined load is read from the state's gaveUp. That nothing
// was sent is seen on the board, which stays unconnected and has received no bytes.
constexpr const char* kPrompt = "Press any key to continue";
constexpr const char* kHeader = "S00600004844521B\r\n";
constexpr const char* kEnd = "S9030000FC\r\n";
constexpr const char* kBurnDone = "          Programming complete";
constexpr const char* kLoadDone = "     Programming complete, program loaded and running.";

// Copies the whole screen, prompt row 25 included; screen row r ends up at index r - 1.
std::vector<std::string> rows(const TestMachine& m) {
  std::vector<std::string> out;
  for (int r = 1; r <= 25; ++r) out.push_back(m.screen.rowTrimmed(r));
  return out;
}

// Compares whole rows, so the expected text needs its leading blanks and nothing may follow it on
// the row.
bool shows(const std::vector<std::string>& rows, const std::string& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// What one runOn call leaves behind. Only a burn writes the outcome; after a load it still holds
// its starting value and says nothing.
struct Checked {
  RunResult run;
  std::vector<std::string> rows;  // the screen when the first prompt showed
  BurnOutcome outcome = BurnOutcome::kComplete;
};

enum class Programmer { kBurn, kLoad };

// Runs one programmer on PROG.s19; `keys` answer what it asks, each once
// its text shows on the screen.  The screen is taken at the first of them.
Checked runOn(TestMachine& m, Programmer p, const std::string& contents,
              const std::vector<std::pair<std::string, std::string>>& keys) {
  m.writeFile("PROG.s19", contents);
  Checked out;
  // The screen is copied before the first key goes out, because that key may clear the report.
  // With an empty key list no copy is made and rows stays empty, so such tests read the screen
  // after the run instead.
  bool first = true;
  for (const auto& [text, k] : keys) {
    // Row 0 lets the text stand on any row of the screen.
    m.script.when(0, text);
    if (first) m.script.check([&] { out.rows = rows(m); });
    first = false;
    m.script.key(k);
  }
  std::string name = "PROG.s19";
  out.run = runRoutine(m, [&](Platform& pf, State& st) {
    if (p == Programmer::kBurn) {
      out.outcome = burnCommand(pf, st, name);
    } else {
      loadCommand(pf, st, name);
    }
  });
  return out;
}

std::string utf16(const std::string& text) {
  std::string out = "\xFF\xFE";
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(BootFileCheck, WhatTheChipCannotTakeIsRefusedAndNothingIsSent) {
  struct Case {
    const char* what;
    std::string contents;
    std::vector<std::string> report;  // the rows after "File PROG.s19 not ..."
  };
  const Case cases[] = {
      {"S2 records, as srec_cat -address-length=3 writes them",
       std::string(kHeader) + "S20800080001020304E5\r\nS5030001FB\r\n",
       {"          Line 2: an S2 record (24-bit address): the bootstrap takes only S1",
        "          Make S1 records, e.g. with srec_cat's -address-length=2"}},
      {"an S3 record after the S9 line",
       std::string(kHeader) + makeS19(0x0800, 4) + "S3090000080001020304E4\r\n" + kEnd,
       {"          Line 5: an S3 record (32-bit address): the bootstrap takes only S1",
        "          Make S1 records, e.g. with srec_cat's -address-length=2"}},
      {"an empty file", "", {"          The file is empty."}},
      {"a file of UTF-16 text",
       utf16(std::string(kHeader) + makeS19(0x0800, 4)),
       {"          Line 1: a NUL byte: this is not a text file",
        "          An S-record file is text, one record a line."}},
      {"a NUL byte in a record",
       makeS19(0x0800, 32) + std::string("S1040820\0AA00\r\n", 15) + kEnd,
       {"          Line 5: a NUL byte: this is not a text file",
        "          An S-record file is text, one record a line."}},
      {"a binary file without NUL bytes",
       "\x7F"
       "ELF\x02\x01\x01\xFF\r\n\x12\x34\xE8\xC3",
       {"          No line of the file is an S-record: it is not an S-record file.",
        "          Assemble the source first, or choose its .s19 file."}},
      {"only small-s data records",
       std::string(kHeader) + "s1040800AA49\r\ns1040801BB37\r\n" + kEnd,
       {"          Line 2: a small \"s\" record, skipped: the file has no S1 record",
        "          Write the record types with a capital S."}},
  };
  for (const Case& c : cases) {
    for (Programmer p : {Programmer::kBurn, Programmer::kLoad}) {
      const bool burn = p == Programmer::kBurn;
      const std::string who = std::string(c.what) + (burn ? " (burn)" : " (load)");
      TestMachine m;
      Checked r = runOn(m, p, c.contents, {{kPrompt, " "}});
      ASSERT_TRUE(r.run.ended) << who << ": " << r.run.why << m.screenDump();
      EXPECT_FALSE(m.board->connected()) << who;
      EXPECT_EQ(m.board->wireFromPc(), "") << who;
      auto at = std::find(
          r.rows.begin(), r.rows.end(),
          burn ? "          File PROG.s19 not sent:" : "          File PROG.s19 not loaded:");
      ASSERT_NE(at, r.rows.end()) << who << m.screenDump();
      // The report's rows must follow the "File PROG.s19 not ..." row directly and in this order.
      for (const std::string& line : c.report) EXPECT_EQ(*++at, line) << who;
      if (burn) {
        EXPECT_EQ(r.outcome, BurnOutcome::kFailed) << who;
      } else {
        // loadCommand's result is not kept by runOn, so the refusal is read from the state.
        EXPECT_TRUE(m.state.gaveUp()) << who;
      }
      EXPECT_EQ(m.files->openCount(), 0u) << who;
    }
  }
}

TEST(BootFileCheck, BytesOutsideTheChipAreRefusedForTheBurnAndLoadedIntoRam) {
  struct Case {
    unsigned address;
    const char* row;
  };
  // 2020 would land on 0020 through the chip's 13 address lines; a request
  // to FFxx is the start byte.
  const Case cases[] = {
      {0x2020, "          Line 2: bytes for 2020 to 2023 lie outside the chip's 0000 to 1FFF"},
      {0xFF00, "          Line 2: bytes for FF00 to FF03 lie outside the chip's 0000 to 1FFF"},
  };
  for (const Case& c : cases) {
    const std::string file = makeS19(c.address, 4, 0x41);
    {
      TestMachine m;
      Checked r = runOn(m, Programmer::kBurn, file, {{kPrompt, " "}});
      ASSERT_TRUE(r.run.ended) << r.run.why << m.screenDump();
      EXPECT_EQ(r.outcome, BurnOutcome::kFailed);
      EXPECT_EQ(m.board->wireFromPc(), "");
      EXPECT_TRUE(shows(r.rows, c.row)) << m.screenDump();
      // 2020 cut to 13 bits is 0020. That cell still reads FF, so the refused bytes did not land
      // there.
      EXPECT_EQ(m.board->peek(0x0020), 0xFF);
    }
    {
      TestMachine m;
      Checked r = runOn(m, Programmer::kLoad, file, {});
      ASSERT_TRUE(r.run.ended) << r.run.why << m.screenDump();
      // The load ignores the file's address and fills RAM from 007D on: four requests of address
      // high, address low and data, then the single start byte FF, 4 * 3 + 1 = 13 bytes. The
      // length is given because the string starts with a zero byte.
      EXPECT_EQ(m.board->wireFromPc(),
                std::string("\x00\x7D\x41\x00\x7E\x42\x00\x7F\x43\x00\x80\x44\xFF", 13));
      EXPECT_TRUE(shows(rows(m), kLoadDone)) << m.screenDump();
    }
  }
}

TEST(BootFileCheck, WrongChecksumIsSentOnlyWhenTheUserSaysSo) {
  // The fifth data byte of the second record was 15 when the checksum was
  // made; it reads 17 now.
  std::string good = makeS19(0x0800, 32);
  std::string bad = good;
  std::size_t second = bad.find("S113", bad.find("S113") + 1);
  // The first 8 characters are the type, count and address, 2 * 5 more skip the data bytes 10 to
  // 14, and the 1 goes to the low digit of the next. So the 15 meant for 0815 becomes 17 while the
  // checksum stays as it was.
  bad[second + 8 + 2 * 5 + 1] = '7';
  std::string data_line = bad.substr(second, bad.find('\r', second) - second);
  ASSERT_EQ(data_line.substr(8, 12), "101112131417") << data_line;
  const std::string sum = data_line.substr(data_line.size() - 2);

  for (Programmer p : {Programmer::kBurn, Programmer::kLoad}) {
    const bool burn = p == Programmer::kBurn;
    // Y agrees; a letter and ESC stand for the other keys, which must all give up.
    for (const char* answer : {"Y", "n", "\x1b"}) {
      const std::string who = std::string(burn ? "burn, " : "load, ") + answer;
      const bool yes = answer[0] == 'Y';
      TestMachine m;
      std::vector<std::pair<std::string, std::string>> keys = {
          {burn ? "Press Y to burn" : "Press Y to load", answer}};
      // After an accepted burn there is one more prompt to answer; an accepted load ends without
      // one.
      if (yes && burn) keys.push_back({kPrompt, " "});
      Checked r = runOn(m, p, bad, keys);
      ASSERT_TRUE(r.run.ended) << who << ": " << r.run.why << m.screenDump();
      auto at = std::find(r.rows.begin(), r.rows.end(),
                          "          File PROG.s19: a checksum does not add up");
      ASSERT_NE(at, r.rows.end()) << who << m.screenDump();
      // The changed byte is 2 higher, so the checksum that fits is 2 lower than the one in the
      // file: the record says 5C and its bytes give 5A. The mask keeps the result in one byte if
      // the subtraction goes below zero.
      EXPECT_EQ(*(at + 1), "          Line 3: the checksum is " + sum +
                               ", the record's bytes give " +
                               hexDigits((std::stoul(sum, nullptr, 16) - 2) & 0xFF, 2))
          << who;
      EXPECT_EQ(*(at + 2), std::string("          Press Y to ") + (burn ? "burn" : "load") +
                               " it all the same, any other key to give up")
          << who;
      if (!yes) {
        EXPECT_FALSE(m.board->connected()) << who;
        EXPECT_EQ(m.board->wireFromPc(), "") << who;
        EXPECT_TRUE(m.state.gaveUp()) << who;
        if (burn) {
          EXPECT_EQ(r.outcome, BurnOutcome::kGaveUp) << who;
        }
        continue;
      }
      // Sent as the file has it, the flipped byte included.
      EXPECT_EQ(m.board->wireFromPc().size(), 3u * 32 + (burn ? 0 : 1)) << who;
      if (burn) {
        EXPECT_EQ(r.outcome, BurnOutcome::kComplete) << who;
        EXPECT_EQ(m.board->peek(0x0815), 0x17) << who;
      } else {
        EXPECT_FALSE(m.state.gaveUp()) << who;
        // The load puts the file's first byte at 007D, so the changed one, 15 hex places further
        // on, is at 0092.
        EXPECT_EQ(m.board->peek(0x7D + 0x15), 0x17) << who;
      }
    }
  }
}

TEST(BootFileCheck, CommandLineStatusOfARefusalAndOfADeclinedChecksum) {
  struct Case {
    const char* what;
    std::string contents;
    std::vector<std::pair<std::string, std::string>> keys;
    int status;
  };
  // In each case the first keys answer the burn and the last one the shell's own pause before the
  // program ends. AA at 0800 needs the checksum 49, so the 00 in the file brings up the question.
  const Case cases[] = {
      {"S2 records",
       std::string(kHeader) + "S20800080001020304E5\r\n" + kEnd,
       {{"not sent:", " "}, {kPrompt, " "}},
       exit_status::kBurnFailed},
      {"checksum declined",
       std::string(kHeader) + "S1040800AA00\r\n" + kEnd,
       {{"Press Y to burn", "n"}, {kPrompt, " "}},
       exit_status::kGaveUp},
      {"checksum accepted",
       std::string(kHeader) + "S1040800AA00\r\n" + kEnd,
       {{"Press Y to burn", "y"}, {kBurnDone, " "}, {kPrompt, " "}},
       exit_status::kOk},
  };
  for (const Case& c : cases) {
    TestMachine m;
    m.writeFile("prog.s19", c.contents);
    for (const auto& [text, k] : c.keys) {
      m.script.when(0, text);
      m.script.key(k);
    }
    RunResult r = runProgram(m, "PROG.S19");
    ASSERT_TRUE(r.ended) << c.what << ": " << r.why << m.screenDump();
    EXPECT_EQ(r.status, c.status) << c.what;
    // A script with steps left over would mean that an expected question or pause never came.
    EXPECT_TRUE(m.script.empty()) << c.what;
  }
}

TEST(BootFileCheck, LargeFileShowsItsProgressAndEscStopsTheReading) {
  // Three megabytes of lines that are no records.
  std::string junk;
  while (junk.size() < 3u * 1024 * 1024) junk += "; not a record, just a long line of text\r\n";
  for (Programmer p : {Programmer::kBurn, Programmer::kLoad}) {
    TestMachine m;
    m.writeFile("PROG.s19", junk);
    std::string progress;
    m.script.when(25, "Checking PROG.s19:");
    m.script.check([&] { progress = m.screen.rowTrimmed(25); });
    m.script.key(key::plain(key::kEsc));
    std::string name = "PROG.s19";
    BurnOutcome outcome = BurnOutcome::kComplete;
    RunResult r = runRoutine(m, [&](Platform& pf, State& st) {
      if (p == Programmer::kBurn) {
        outcome = burnCommand(pf, st, name);
      } else {
        loadCommand(pf, st, name);
      }
    });
    ASSERT_TRUE(r.ended) << r.why << m.screenDump();
    EXPECT_TRUE(m.script.empty());
    EXPECT_EQ(progress.substr(0, 19), "Checking PROG.s19: ") << progress;
    EXPECT_NE(progress.find("% read, ESC to give up"), std::string::npos) << progress;
    // Given up, not refused: the reading stopped before the file's end.
    EXPECT_TRUE(m.state.gaveUp());
    if (p == Programmer::kBurn) {
      EXPECT_EQ(outcome, BurnOutcome::kGaveUp);
    }
    EXPECT_EQ(m.screen.rowTrimmed(25), "");
    // Read to its end, this file would be refused for holding no S-record, with a "not sent:" or
    // "not loaded:" row. No row with "not " in it shows that the reading was broken off first.
    for (int row = 1; row <= 24; ++row)
      EXPECT_EQ(m.screen.rowText(row).find("not "), std::string::npos) << m.screenDump();
    EXPECT_FALSE(m.board->connected());
    EXPECT_EQ(m.files->openCount(), 0u);
  }
}

// The file is read once, before the port opens: a file saved over during
// the reset wait (an editor's save, a build that finishes late) changes
// nothing of what is sent.
TEST(BootFileCheck, WhatIsSentIsWhatWasChecked) {
  const std::string checked = makeS19(0x0800, 4, 0x41);
  // If the file were read again after the wait, the first two would be refused and the third would
  // send 61 to 64 instead of 41 to 44, so each would be noticed.
  const std::pair<const char*, std::string> later[] = {
      {"a record at FF00", "S104FF00AA52\r\n"},
      {"a wrong count", "S1130820000102030405060708090A0B0C0D0E00\r\n"},
      {"other bytes", makeS19(0x0800, 4, 0x61)},
  };
  for (const auto& [what, contents] : later) {
    for (Programmer p : {Programmer::kBurn, Programmer::kLoad}) {
      const bool burn = p == Programmer::kBurn;
      const std::string who = std::string(what) + (burn ? " (burn)" : " (load)");
      TestMachine m;
      m.script.when(10, burn ? "Turn the Erase switch ON" : "Reset programming board");
      // The file is replaced while the reset instructions are on the screen, after the check and
      // before any byte is sent. The contents go in as a copy, c, because a structured binding
      // cannot be captured directly before C++20.
      m.script.check([&, c = contents] { m.writeFile("PROG.s19", c); });
      if (burn) {
        m.script.when(25, kPrompt);
        m.script.key(" ");
      }
      Checked r = runOn(m, p, checked, {});
      ASSERT_TRUE(r.run.ended) << who << ": " << r.run.why << m.screenDump();
      EXPECT_TRUE(m.script.empty()) << who;
      std::string expected;
      for (unsigned i = 0; i < 4; ++i) {
        // The burn sends the file's own address, 08 00 41 for the first byte; the load sends its
        // RAM address, 00 7D 41. The braces make a string of three characters, zeros included.
        expected += burn ? std::string{8, static_cast<char>(i), static_cast<char>(0x41 + i)}
                         : std::string{0, static_cast<char>(0x7D + i), static_cast<char>(0x41 + i)};
      }
      if (!burn) expected += '\xFF';
      EXPECT_EQ(m.board->wireFromPc(), expected) << who;
      if (burn) {
        EXPECT_EQ(r.outcome, BurnOutcome::kComplete) << who;
        EXPECT_TRUE(shows(rows(m), kBurnDone)) << who << m.screenDump();
      } else {
        EXPECT_TRUE(shows(rows(m), kLoadDone)) << who << m.screenDump();
      }
      EXPECT_EQ(m.files->openCount(), 0u) << who;
    }
  }
}

// Blanks before a record, however many, do not hide it from the check.
TEST(BootFileCheck, ARecordAfterManyBlanksIsCheckedAsAnyOther) {
  const std::string pad(5000, ' ');
  {
    TestMachine m;
    Checked r = runOn(m, Programmer::kBurn, pad + "S1040800AA00\r\n", {{"Press Y to burn", "n"}});
    ASSERT_TRUE(r.run.ended) << r.run.why << m.screenDump();
    // 04 + 08 + 00 + AA is B6 hex, and its complement is 49.
    EXPECT_TRUE(shows(r.rows, "          Line 1: the checksum is 00, the record's bytes give 49"))
        << m.screenDump();
    EXPECT_EQ(m.board->wireFromPc(), "");
  }
  for (const char* record : {"S104FF00AA52", "S1130820000102"}) {
    for (Programmer p : {Programmer::kBurn, Programmer::kLoad}) {
      // Character 4 is the first address digit, which is F just for the record at FF00. The other
      // record has a count of 19 bytes and holds 5, which both commands refuse.
      if (p == Programmer::kLoad && record[4] == 'F') continue;  // the load ignores addresses
      TestMachine m;
      Checked r = runOn(m, p, pad + record + "\r\n", {{kPrompt, " "}});
      ASSERT_TRUE(r.run.ended) << record << ": " << r.run.why << m.screenDump();
      EXPECT_TRUE(shows(r.rows, p == Programmer::kBurn ? "          File PROG.s19 not sent:"
                                                       : "          File PROG.s19 not loaded:"))
          << m.screenDump();
      EXPECT_EQ(m.board->wireFromPc(), "") << record;
      EXPECT_FALSE(m.board->connected()) << record;
    }
  }
}

// A file of more data than far above any chip holds is refused with the
// reason before anything is opened.
TEST(BootFileCheck, AnOversizeFileIsRefused) {
  std::string file;
  // Just over a mebibyte of data bytes.
  for (long done = 0; done <= 1L << 20; done += 32) file += makeS19(0x0800, 32);
  TestMachine m;
  Checked r = runOn(m, Programmer::kBurn, file, {{kPrompt, " "}});
  ASSERT_TRUE(r.run.ended) << r.run.why << m.screenDump();
  EXPECT_EQ(r.outcome, BurnOutcome::kFailed);
  EXPECT_TRUE(shows(r.rows, "          File PROG.s19 not sent:")) << m.screenDump();
  auto at = std::find_if(r.rows.begin(), r.rows.end(), [](const std::string& row) {
    return row.find("more than 1048576 data bytes") != std::string::npos;
  });
  EXPECT_NE(at, r.rows.end()) << m.screenDump();
  EXPECT_EQ(m.board->wireFromPc(), "");
  EXPECT_FALSE(m.board->connected());
}

TEST(BootFileCheck, KeysTypedWhileTheWorkRunsDoNotAnswerItsReport) {
  // Each piece of work fails: a bad cell in the user EEPROM stops the burn,
  // one in RAM the load.  Keys are typed as soon as the work shows on the
  // screen; the report must wait for the next one.  (The dump's only
  // report is a time-out, and the test waiter does not move its clock on
  // while a key waits unread.)
  struct Case {
    const char* what;
    const char* shows;   // on the screen while the work runs
    const char* report;  // a row of its report
    std::function<void(board::Config&)> fault;
    Routine work;
  };
  // Both faults hit the fourth byte, 0020 + 3 for the burn and 007D + 3 = 0080 for the load. The
  // work is therefore on the screen, with its first bytes shown, before it fails, and the early
  // keys have a moment to arrive in.
  const Case cases[] = {
      {"burn", "0020 00", "          Error at address 0023",
       [](board::Config& c) { c.faults.bad_cell = 0x0023; },
       [](Platform& pf, State& st) {
         std::string name = "PROG.s19";
         burnCommand(pf, st, name);
       }},
      {"load", "00  01", "     Error with 68HC805B6 device",
       [](board::Config& c) { c.faults.bad_cell = 0x0080; },
       [](Platform& pf, State& st) {
         std::string name = "PROG.s19";
         loadCommand(pf, st, name);
       }},
  };
  for (const Case& c : cases) {
    board::Config cfg = TestMachine::defaultBoard();
    c.fault(cfg);
    TestMachine m(cfg);
    m.writeFile("PROG.s19", makeS19(0x0020, 8));
    m.script.when(0, c.shows);
    // These two keys are typed too early and must be thrown away. If one of them were kept, it
    // would answer the report's prompt before the check below had seen it.
    m.script.key(" ");
    m.script.key(key::plain(key::kEnter));
    m.script.when(25, kPrompt);
    bool seen = false;
    // Noted while the prompt is still waiting, so seen is true only if the report was on the
    // screen before the key meant for it.
    m.script.check([&] { seen = shows(rows(m), c.report); });
    m.script.key(" ");
    RunResult r = runRoutine(m, c.work);
    ASSERT_TRUE(r.ended) << c.what << ": " << r.why << m.screenDump();
    EXPECT_TRUE(seen) << c.what << m.screenDump();
    EXPECT_TRUE(m.script.empty()) << c.what << ": the report was answered by a key typed before it";
  }
}

}  // namespace
}  // namespace eepgm::test
