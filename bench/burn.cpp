// Figures for the EEPROM burn on the simulated board:
//  1. the whole main EEPROM (0800 to 1EFF, 5888 bytes) with 9600-baud line
//     timing on the virtual clock, against the line's own time for the
//     bytes (4 bytes a data byte: the request and its echo);
//  2. the program's CPU time per data byte with the board in instant mode
//     (the in-process board's own work included);
//  3. the peak memory of burning a 1 MB S-record file, whose checked records
//     are all the burn keeps, and of a 10 MB one, which holds more data
//     than the reader keeps (kMaxDataBytes) and is refused with nothing
//     sent: the growth stays bounded whatever the file's size.
// Prints the figures; needs no benchmark library.

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "boot/program_eeprom.h"
#include "boot/srecord.h"
#include "platform/console.h"
#include "shell/bootstrap_commands.h"
#include "support/scenario.h"

namespace {

using eepgm::BurnOutcome;
using eepgm::hexDigits;
using eepgm::test::TestMachine;

constexpr unsigned kMainFirst = 0x0800;
constexpr unsigned kMainBytes = 0x1F00 - 0x0800;  // 5888

// An S1 record of `n` data bytes with a right checksum, CR LF at its end.
std::string record(unsigned address, unsigned n, unsigned seed) {
  unsigned sum = n + 3 + (address >> 8) + (address & 0xFF);
  std::string line = "S1" + hexDigits(n + 3, 2) + hexDigits(address, 4);
  for (unsigned i = 0; i < n; ++i) {
    // No FF: in programming mode the bootstrap ROM only reads a cell for
    // it, so it would not verify over an earlier pass.
    unsigned b = (seed + 13 * i) % 0xFF;
    sum += b;
    line += hexDigits(b, 2);
  }
  return line + hexDigits(~sum & 0xFF, 2) + "\r\n";
}

// Writes a file of 32-byte records over the whole main EEPROM, pass after
// pass, until it holds at least `size` bytes.  Returns the number of data
// bytes.
long writeMainEepromFile(const std::string& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::size_t written = 0;
  long bytes = 0;
  unsigned pass = 0;
  out << "S00600004844521B\r\n";
  while (written < size) {
    for (unsigned a = kMainFirst; a < kMainFirst + kMainBytes; a += 32) {
      std::string r = record(a, 32, a + pass);
      out << r;
      written += r.size();
      bytes += 32;
    }
    ++pass;
  }
  out << "S9030000FC\r\n";
  return bytes;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct Run {
  BurnOutcome outcome = BurnOutcome::kFailed;
  bool ended = false;
  double first_request = 0;  // virtual time of the first echo wait
  double done = 0;           // virtual time of the completion prompt
  double cpu = 0;
};

// Burns prog.s19 (already in the machine's folder) and answers the prompt.
// `time_it`: note the virtual time of the first echo wait, which only a
// line with timing has.
Run burn(TestMachine& m, bool time_it = false, BurnOutcome want = BurnOutcome::kComplete) {
  Run run;
  if (time_it) {
    m.script.when(2, "0800");
    m.script.check([&] { run.first_request = m.clock.now(); });
  }
  m.script.when(25, "Press any key to continue");
  m.script.check([&] { run.done = m.clock.now(); });
  m.script.key(" ");
  std::string name = "prog.s19";
  double cpu0 = cpuSeconds();
  auto r = eepgm::test::runRoutine(m, [&](eepgm::Platform& pf, eepgm::State& st) {
    run.outcome = eepgm::burnCommand(pf, st, name);
  });
  run.cpu = cpuSeconds() - cpu0;
  run.ended = r.ended;
  if (!r.ended || run.outcome != want)
    std::printf("%s\n%s\n", r.why.c_str(), m.screenDump().c_str());
  return run;
}

// A bare line for the memory figure: it answers the reset at once and echoes
// every request's data byte, and keeps no log, so what grows is the
// program's alone (the simulated board records every byte each way).
class EchoLine : public eepgm::Serial {
 public:
  void open(std::string_view) override {
    open_ = true;
    pending_ = std::string(1, '\0');
    request_.clear();
  }
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  std::size_t waiting() override { return pending_.size(); }
  std::string read(std::size_t n) override {
    std::string out = pending_.substr(0, n);
    pending_.erase(0, n);
    ++reads_;
    return out;
  }
  std::uint64_t reads() const override { return reads_; }
  void write(std::string_view bytes) override {
    for (char c : bytes) {
      request_ += c;
      if (request_.size() == 3) {
        pending_ += request_[2];
        request_.clear();
      }
    }
  }
  std::string describe() const override { return "echo line"; }

 private:
  bool open_ = false;
  std::string pending_;
  std::string request_;
  std::uint64_t reads_ = 0;
};

// Burns prog.s19 from the machine's folder over a bare echo line.
Run burnOnEchoLine(TestMachine& m, BurnOutcome want = BurnOutcome::kComplete) {
  EchoLine line;
  eepgm::test::TestWaiter waiter(m.script, m.clock, line);
  eepgm::Platform pf{m.screen, m.display, m.keyboard, m.clock, waiter, *m.files, *m.commands, line};
  Run run;
  m.script.when(25, "Press any key to continue");
  m.script.key(" ");
  std::string name = "prog.s19";
  double cpu0 = cpuSeconds();
  try {
    run.outcome = eepgm::burnCommand(pf, m.state, name);
    run.ended = true;
    if (run.outcome != want) std::printf("%s\n", m.screenDump().c_str());
  } catch (const eepgm::test::ScriptEnded& e) {
    std::printf("%s\n%s\n", e.why.c_str(), m.screenDump().c_str());
  }
  run.cpu = cpuSeconds() - cpu0;
  return run;
}

eepgm::board::Config boardConfig(bool line_timing) {
  eepgm::board::Config c = TestMachine::defaultBoard();
  c.line_timing = line_timing;
  return c;
}

}  // namespace

int main() {
  // 1. Line timing: the burn's virtual time against the bytes' own time.
  {
    TestMachine m(boardConfig(true));
    writeMainEepromFile(m.root() + "/prog.s19", 1);  // one pass: 184 records
    Run run = burn(m, true);
    double line = kMainBytes * 4.0 * 10.0 / 9600.0;  // 10 bits a byte at 9600 baud
    double took = run.done - run.first_request;
    std::printf("main EEPROM, %u bytes, 9600 baud line timing%s\n", kMainBytes,
                run.ended && run.outcome == BurnOutcome::kComplete ? "" : " (BURN FAILED)");
    std::printf("  line time of its bytes   %9.3f s\n", line);
    std::printf("  burn on the virtual clock %8.3f s\n", took);
    std::printf("  ratio                     %8.4f  (within 2%%: %s)\n", took / line,
                took / line <= 1.02 ? "yes" : "NO");
  }

  // 2. CPU time per data byte, instant mode.
  {
    TestMachine m(boardConfig(false));
    long bytes = writeMainEepromFile(m.root() + "/prog.s19", 512u << 10);
    Run run = burn(m);
    std::printf("instant mode, %ld bytes%s\n", bytes,
                run.ended && run.outcome == BurnOutcome::kComplete ? "" : " (BURN FAILED)");
    std::printf("  CPU time per data byte    %8.2f us (program and board together)\n",
                run.cpu / static_cast<double>(bytes) * 1e6);
  }

  // 3. Peak memory: a 1 MB file, then a 10 MB one, each in a fresh machine,
  // over the bare echo line and then over the simulated board.  The 10 MB
  // file holds more data bytes than the reader keeps: it is refused, and
  // nothing reaches the line.
  {
    std::printf("peak RSS before the large burns %ld KB\n", peakRssKb());
    const std::size_t sizes[2] = {1u << 20, 10u << 20};
    for (bool on_board : {false, true}) {
      for (std::size_t size : sizes) {
        TestMachine m(boardConfig(false));
        long bytes = writeMainEepromFile(m.root() + "/prog.s19", size);
        const bool refused = bytes > eepgm::kMaxDataBytes;
        const BurnOutcome want = refused ? BurnOutcome::kFailed : BurnOutcome::kComplete;
        long start = peakRssKb();
        Run run = on_board ? burn(m, false, want) : burnOnEchoLine(m, want);
        long growth = peakRssKb() - start;
        const char* where = on_board ? "the board," : "a bare line,";
        if (refused) {
          bool said = false;
          for (int r = 1; r <= 25; ++r)
            said = said ||
                   m.screen.rowText(r).find("more than 1048576 data bytes") != std::string::npos;
          const bool sent = on_board && !m.board->wireFromPc().empty();
          std::printf(
              "  %2zu MB file on %-16s %8ld bytes, refused, nothing sent: peak RSS grew %6ld "
              "KB%s\n",
              size >> 20, where, bytes, growth,
              run.ended && run.outcome == want && said && !sent ? "" : " (NOT REFUSED)");
          continue;
        }
        std::printf(
            "  %2zu MB file on %-16s %8ld bytes, %5.2f s CPU (%.2f us a byte): peak RSS grew %6ld "
            "KB%s\n",
            size >> 20, where, bytes, run.cpu, run.cpu / static_cast<double>(bytes) * 1e6, growth,
            run.ended && run.outcome == BurnOutcome::kComplete ? "" : " (BURN FAILED)");
      }
    }
    std::printf("  (the board keeps a log of every byte each way: 4 bytes a data byte)\n");
  }
  return 0;
}
