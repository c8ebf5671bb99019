// eepgm-batch: the bootstrap exchanges of the menu program from a script,
// on any number of boards at once, with no screen: burn, verify, read,
// check and run.  Every board has its own thread, port, waiter and clock,
// so one board's failure touches nothing of another's.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "batch/attach.h"
#include "batch/board_line.h"
#include "batch/exchange.h"
#include "batch/report.h"
#include "board/options.h"
#include "boot/srecord.h"
#include "link/bootstrap.h"
#include "platform/console.h"
#include "platform/data_dir.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/signals_posix.h"

namespace eepgm::batch {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kGaveUp = 2;
constexpr int kBadCommandLine = 4;
constexpr double kDefaultWait = 15;
constexpr const char* kTestProgram = "KXTEST.s19";
// What the board check sends the test program, which echoes it.
constexpr const char* kEchoProbe = "eepgm";
// How often the progress bars are drawn again.
constexpr auto kDrawEvery = std::chrono::milliseconds(200);

const char* const kUsage =
    "usage: eepgm-batch COMMAND [ARGUMENTS] --port P [--port P2 ...] [OPTIONS]\n"
    "The bootstrap exchanges of eepgm without its screen, on every board named\n"
    "at once, each board on its own line.\n"
    "\n"
    "Commands:\n"
    "  burn FILE       burn the S-record file into the EEPROM, then read back every\n"
    "                  byte of it in EEPROM1 ($0100-$01FF), the main EEPROM\n"
    "                  ($0800-$1EFF) and the user vectors ($1FF0-$1FFF); the user\n"
    "                  EEPROM ($0020-$004F) is checked by its echo\n"
    "  verify FILE     the read-back alone\n"
    "  read --from ADDR --to ADDR [-o FILE]\n"
    "                  the chip's bytes as S1 records and an S9 end (standard output\n"
    "                  without -o); $0008-$0082 and $0280-$07FF are not read\n"
    "  check           load and start the test program KXTEST.s19 and see it echo\n"
    "  run FILE        load the program into RAM and start it\n"
    "\n"
    "Ports: a device path, a link made by eepgm-board, or sim / sim:FILE (a built-in\n"
    "board with its own EEPROM file; its switches and faults from EEPGM_BOARD).\n"
    "\n"
    "Options:\n"
    "  --port P              a board (several for burn, verify, check and run)\n"
    "  --wait SECONDS        how long each board may take to answer its reset (15)\n"
    "  --no-verify           burn without the read-back\n"
    "  --accept-bad-checksum send a file whose checksums do not add up\n"
    "  --json                one JSON object a board on standard output\n"
    "  --trace FILE          every byte in and out with its time, as EEPGM_TRACE\n"
    "                        writes it: into FILE for one board, FILE.N for the\n"
    "                        Nth --port of several\n"
    "  --attach              run: then join the line to standard input and output\n"
    "                        (raw bytes; the end of input ends it, and Ctrl-] when\n"
    "                        standard input is a terminal)\n"
    "  -h, --help            this text\n"
    "\n"
    "Exit status: 0 every board done (and every byte verified), 1 a board failed\n"
    "or could not be opened, or the file was refused (nothing sent), 2 given up\n"
    "(SIGINT at a reset wait), 4 a bad command line, 128+n ended by signal n.\n";

struct Options {
  std::string command;
  std::string file;
  std::vector<std::string> ports;
  double wait = kDefaultWait;
  bool verify = true;
  bool json = false;
  bool accept_bad_checksum = false;
  bool attach = false;
  long from = -1;
  long to = -1;
  std::string out;
  std::string trace;
};

[[noreturn]] void badCommandLine(const std::string& why) {
  std::fprintf(stderr, "eepgm-batch: %s\n(eepgm-batch --help tells the commands)\n", why.c_str());
  std::exit(kBadCommandLine);
}

long parseAddress(const std::string& text, const char* option) {
  std::string digits = text;
  if (digits.rfind("$", 0) == 0) digits.erase(0, 1);
  if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) digits.erase(0, 2);
  char* end = nullptr;
  const long v = digits.empty() ? -1 : std::strtol(digits.c_str(), &end, 16);
  if (digits.empty() || *end != '\0' || v < 0 || v > 0x1FFF)
    badCommandLine(std::string(option) + ": an address from 0 to 1FFF expected, not \"" + text + "\"");
  return v;
}

Options parseCommandLine(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args)
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(kOk);
    }
  if (args.empty()) badCommandLine("no command");
  o.command = args[0];
  if (o.command != "burn" && o.command != "verify" && o.command != "read" && o.command != "check" &&
      o.command != "run")
    badCommandLine("unknown command \"" + o.command + "\"");
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string a = args[i];
    std::string value;
    bool has_value = false;
    if (a.rfind("--", 0) == 0) {
      if (auto eq = a.find('='); eq != std::string::npos) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
        has_value = true;
      }
    }
    auto take = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= args.size()) badCommandLine(a + " needs a value");
      return args[++i];
    };
    auto flag = [&] {
      if (has_value) badCommandLine(a + " takes no value");
    };
    if (a == "--port") {
      o.ports.push_back(take());
      if (o.ports.back().empty()) badCommandLine("--port needs a value");
    } else if (a == "--wait") {
      const std::string v = take();
      char* end = nullptr;
      o.wait = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(o.wait > 0) || o.wait > 86400)
        badCommandLine("--wait: seconds above 0 expected, not \"" + v + "\"");
    } else if (a == "--no-verify") {
      flag();
      o.verify = false;
    } else if (a == "--json") {
      flag();
      o.json = true;
    } else if (a == "--accept-bad-checksum") {
      flag();
      o.accept_bad_checksum = true;
    } else if (a == "--attach") {
      flag();
      o.attach = true;
    } else if (a == "--from") {
      o.from = parseAddress(take(), "--from");
    } else if (a == "--to") {
      o.to = parseAddress(take(), "--to");
    } else if (a == "-o" || a == "--output") {
      o.out = take();
    } else if (a == "--trace") {
      o.trace = take();
      if (o.trace.empty()) badCommandLine("--trace needs a file");
    } else if (a.size() > 1 && a[0] == '-') {
      badCommandLine("unknown option \"" + args[i] + "\"");
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      badCommandLine("one file only: \"" + a + "\"");
    }
  }
  const bool takes_file = o.command == "burn" || o.command == "verify" || o.command == "run";
  if (takes_file && o.file.empty()) badCommandLine(o.command + " needs a file");
  if (!takes_file && !o.file.empty()) badCommandLine(o.command + " takes no file: \"" + o.file + "\"");
  if (o.ports.empty()) badCommandLine("no --port");
  if (o.command == "read") {
    if (o.from < 0 || o.to < 0) badCommandLine("read needs --from and --to");
    if (o.from > o.to) badCommandLine("--from lies above --to");
    if (o.ports.size() > 1) badCommandLine("read reads one board");
    if (o.json && o.out.empty()) badCommandLine("read --json needs -o FILE (the records would meet the JSON)");
  } else if (o.from >= 0 || o.to >= 0 || !o.out.empty()) {
    badCommandLine("--from, --to and -o are for read");
  }
  if (o.attach && o.command != "run") badCommandLine("--attach is for run");
  if (o.attach && o.ports.size() > 1) badCommandLine("--attach joins one board");
  if (!o.verify && o.command != "burn") badCommandLine("--no-verify is for burn");
  return o;
}

/// The file as the boards' threads open it, each with files of its own.
struct Source {
  std::string dos_name;  // "" for none
  RecordReader reader = RecordReader::kEeprom;
  FileCounts counts;
  bool await_answer = false;  // the test program: its first byte is awaited
};

std::unique_ptr<Files> makeFiles() {
  auto files = std::make_unique<Files>("/", std::filesystem::current_path().string());
  files->setShippedFolder(dosFromHost(installedDataDir()));
  return files;
}

/// Checks the file once, before any port is opened: a file refused is
/// refused for every board.  Returns the exit status when it is refused.
std::optional<int> checkSource(const Options& o, Source& src) {
  std::unique_ptr<Files> files = makeFiles();
  std::string shown = o.file;
  if (o.command == "check") {
    // The test program of the current folder, else the installed one.
    src.dos_name = kTestProgram;
    if (!files->exists(src.dos_name)) {
      const std::string installed = files->shippedFile(kTestProgram);
      if (!installed.empty()) src.dos_name = installed;
    }
    shown = src.dos_name;
  } else {
    src.dos_name = dosFromHost(o.file);
  }
  src.reader = o.command == "check" || o.command == "run" ? RecordReader::kRam : RecordReader::kEeprom;
  src.await_answer = o.command == "check" || splitDosName(src.dos_name).second == kTestProgram;
  try {
    Files::Handle h = files->openRead(src.dos_name);
    const RecordCheck check = checkRecords(*files, h, src.reader);
    files->close(h);
    if (check.refused) {
      std::fprintf(stderr, "eepgm-batch: %s refused, nothing sent: %s\n", shown.c_str(),
                   check.refused->message().c_str());
      if (!check.refused->hint.empty()) std::fprintf(stderr, "  %s\n", check.refused->hint.c_str());
      return kFailed;
    }
    if (check.checksum && !o.accept_bad_checksum) {
      std::fprintf(stderr,
                   "eepgm-batch: %s refused, nothing sent: %s (%ld record(s) with a wrong "
                   "checksum; --accept-bad-checksum sends it all the same)\n",
                   shown.c_str(), check.checksum->message().c_str(), check.wrong_checksums);
      return kFailed;
    }
    h = files->openRead(src.dos_name);
    S1Reader records(*files, h);
    src.counts = countRecords(records);
    files->close(h);
  } catch (const DosError& e) {
    std::fprintf(stderr, "eepgm-batch: %s: %s\n", shown.c_str(),
                 e.reason().empty() ? e.what() : e.reason().c_str());
    return kFailed;
  }
  if (src.reader == RecordReader::kRam && src.counts.bytes > kRamLoadLimit) {
    std::fprintf(stderr, "eepgm-batch: %s refused, nothing sent: %ld bytes, more than the %ld the "
                 "RAM load takes\n", shown.c_str(), src.counts.bytes, kRamLoadLimit);
    return kFailed;
  }
  return std::nullopt;
}

/// One board's work, in its own thread.
struct Board {
  PortWord word;
  std::string trace;  // the trace file, or ""
  Progress progress;
  BoardResult result;
  std::vector<std::pair<uint16_t, uint8_t>> cells;  // read
};

class Run {
 public:
  Run(const Options& o, const Source& src, const Signals& signals, ProgressView& view)
      : o_(o), src_(src), signals_(signals), view_(view) {}

  void board(std::size_t index, Board& b) {
    BoardResult& r = b.result;
    r.port = b.word.text;
    const auto started = std::chrono::steady_clock::now();
    try {
      work(index, b);
    } catch (const Interrupted& e) {
      const bool at_reset = b.progress.phase == Progress::kResetWait ||
                            b.progress.phase == Progress::kWaiting;
      r.end = at_reset ? BoardResult::End::kGaveUp : BoardResult::End::kInterrupted;
      r.signal = e.signal;
      r.message = at_reset ? "given up at the reset wait"
                           : "ended by signal " + std::to_string(e.signal) + " while " +
                                 phaseWord(b.progress.phase);
    } catch (const DosError& e) {
      r.end = BoardResult::End::kFailed;
      r.message = e.reason().empty() ? e.what() : e.reason();
    } catch (const std::exception& e) {
      r.end = BoardResult::End::kFailed;
      r.message = e.what();
    }
    // A burn cut short by its port or a signal tells how far it came.
    if (b.progress.phase == Progress::kBurning) r.burnt = b.progress.done;
    b.progress.ok = r.end == BoardResult::End::kOk;
    b.progress.phase = Progress::kDone;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }

 private:
  // A note for the plain lines (a bar shows the phase itself).
  std::string plain(const Board& b, const std::string& what) const {
    return view_.bars() ? std::string() : b.word.text + ": " + what;
  }

  void fail(BoardResult& r, const Outcome& out) {
    if (out.ok) return;
    r.end = BoardResult::End::kFailed;
    if (!r.failure) r.failure = out.failure;
    if (r.message.empty()) r.message = out.message;
  }

  void work(std::size_t index, Board& b) {
    BoardResult& r = b.result;
    const char* words = std::getenv("EEPGM_BOARD");
    BoardLine board(b.word, words != nullptr ? words : "", b.trace, signals_);
    try {
      board.serial().open(src_.reader == RecordReader::kRam || o_.command == "read"
                              ? bootstrap::kPortSpec
                              : bootstrap::kPortSpecLower);
    } catch (const DosError& e) {
      r.end = BoardResult::End::kFailed;
      r.message = "cannot open the port: " + (e.reason().empty() ? std::string(e.what()) : e.reason());
      return;
    }
    // The reset wait: the board's Reset is pressed where it has a reset
    // line.
    b.progress.start(Progress::kResetWait, 0);
    view_.note(index, "reset the board on " + b.word.text);
    const bootstrap::FirstByte first = bootstrap::awaitFirstByte(board.line(), o_.wait);
    if (first == bootstrap::FirstByte::kOwnProgram) {
      r.end = BoardResult::End::kFailed;
      r.cause = "user-mode";
      r.message = "the chip runs its own program: set the switch to Bootstrap and press Reset";
      view_.note(index, view_.bars() ? r.message : b.word.text + ": " + r.message);
      return;
    }
    if (first != bootstrap::FirstByte::kArrived) {
      r.end = BoardResult::End::kFailed;
      char secs[32];
      std::snprintf(secs, sizeof secs, "%g", o_.wait);
      r.message = "the board on " + b.word.text + " did not answer its reset within " + secs + " s";
      return;
    }
    view_.note(index, "");
    if (o_.command == "read") view_.note(index, plain(b, "reading"));
    std::unique_ptr<Files> files = makeFiles();
    if (o_.command == "burn") {
      burnBoard(index, b, board, *files);
    } else if (o_.command == "verify") {
      verifyBoard(index, b, board, *files, 0);
    } else if (o_.command == "read") {
      b.progress.start(Progress::kReading, 0);
      long want = 0;
      for (long a = o_.from; a <= o_.to; ++a)
        if (!readSkips(static_cast<uint16_t>(a))) ++want;
      b.progress.total = want;
      b.cells.reserve(static_cast<std::size_t>(want));
      fail(r, readRange(board.line(), static_cast<uint16_t>(o_.from), static_cast<uint16_t>(o_.to),
                        [&](uint16_t a, uint8_t v) { b.cells.emplace_back(a, v); }, b.progress));
      r.read = static_cast<long>(b.cells.size());
    } else {
      loadBoard(index, b, board, *files);
    }
  }

  void burnBoard(std::size_t index, Board& b, BoardLine& board, Files& files) {
    BoardResult& r = b.result;
    b.progress.start(Progress::kBurning, src_.counts.bytes);
    view_.note(index, plain(b, "burning " + std::to_string(src_.counts.bytes) + " bytes"));
    Files::Handle h = files.openRead(src_.dos_name);
    S1Reader records(files, h);
    BurnCounts counts;
    const Outcome out = burn(board.line(), records, counts, b.progress);
    files.close(h);
    r.burnt = counts.burnt;
    r.not_verifiable = src_.counts.bytes - src_.counts.read_back - src_.counts.by_echo;
    fail(r, out);
    // A burn that stopped has nothing more to tell; one that went on past a
    // wrong echo is read back all the same.
    if (out.stopped) {
      r.verified = counts.by_echo;
      return;
    }
    if (!o_.verify) return;
    verifyBoard(index, b, board, files, counts.by_echo);
  }

  void verifyBoard(std::size_t index, Board& b, BoardLine& board, Files& files, long by_echo) {
    BoardResult& r = b.result;
    Files::Handle h = files.openRead(src_.dos_name);
    S1Reader records(files, h);
    const Image image = imageOf(records);
    files.close(h);
    b.progress.start(Progress::kVerifying, image.count);
    view_.note(index, plain(b, "reading back " + std::to_string(image.count) + " bytes"));
    long verified = 0;
    fail(r, readBack(board.line(), image, verified, b.progress));
    r.verified = verified + by_echo;
  }

  void loadBoard(std::size_t index, Board& b, BoardLine& board, Files& files) {
    BoardResult& r = b.result;
    b.progress.start(Progress::kLoading, src_.counts.bytes);
    view_.note(index, plain(b, "loading " + std::to_string(src_.counts.bytes) + " bytes"));
    Files::Handle h = files.openRead(src_.dos_name);
    S1Reader records(files, h);
    const Outcome out = ramLoad(board.line(), records, src_.await_answer, r.loaded, b.progress);
    files.close(h);
    fail(r, out);
    if (!out.ok) return;
    if (o_.command == "check") {
      // The test program's first byte, then what it echoes.
      board.serial().read(1);
      for (const char* c = kEchoProbe; *c != '\0'; ++c) {
        board.serial().write(std::string(1, *c));
        const std::optional<uint8_t> echo = bootstrap::readEcho(board.line(), board.line().now());
        if (!echo || *echo != static_cast<uint8_t>(*c)) {
          r.end = BoardResult::End::kFailed;
          r.failure = Failure{0, static_cast<uint8_t>(*c), echo};
          r.message = "the test program runs but does not echo";
          return;
        }
      }
      r.message = "the test program runs and echoes";
      return;
    }
    if (o_.attach) {
      b.progress.start(Progress::kAttached, 0);
      view_.note(index, plain(b, "attached to standard input and output"));
      attach(board, signals_);
      // The report starts a line of its own after what the terminal showed.
      if (::isatty(STDIN_FILENO)) std::fputc('\n', stderr);
    }
  }

  const Options& o_;
  const Source& src_;
  const Signals& signals_;
  ProgressView& view_;
};

/// Writes the records of a read into `path`: "" when they are there, else
/// why not.
std::string writeRecords(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return std::strerror(errno);
  const bool written = std::fputs(text.c_str(), f) >= 0 && std::fflush(f) == 0;
  const int err = errno;
  if (std::fclose(f) != 0 || !written) return std::strerror(written ? errno : err);
  return {};
}

std::string s1Record(uint16_t address, const std::vector<uint8_t>& data) {
  const auto count = static_cast<unsigned>(data.size() + 3);
  unsigned sum = count + (address >> 8) + (address & 0xFF);
  std::string rec = "S1" + hexDigits(count, 2) + hexDigits(address, 4);
  for (uint8_t v : data) {
    rec += hexDigits(v, 2);
    sum += v;
  }
  return rec + hexDigits(~sum & 0xFF, 2) + "\n";
}

/// The cells read as an S0 header, S1 records of up to 16 bytes, each
/// within a 16-byte row, a gap wherever a cell was not read, and the S9
/// end.
std::string records(const std::vector<std::pair<uint16_t, uint8_t>>& cells) {
  // An empty header, so that readers that want one find it.
  std::string out = "S0030000FC\n";
  std::vector<uint8_t> run;
  uint16_t start = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto [a, v] = cells[i];
    if (run.empty()) start = a;
    run.push_back(v);
    const bool last = i + 1 == cells.size();
    if (last || cells[i + 1].first != a + 1 || run.size() == 16 || (a & 0x0F) == 0x0F) {
      out += s1Record(start, run);
      run.clear();
    }
  }
  return out + "S9030000FC\n";
}

int runBoards(const Options& o) {
  std::vector<PortWord> words;
  for (const std::string& p : o.ports) {
    std::optional<PortWord> w = parsePortWord(p);
    if (!w) badCommandLine("--port " + p + ": a file for the board's EEPROM expected after \"sim:\"");
    words.push_back(*w);
  }
  // The built-in boards' words are looked at before any board is made.
  board::Config config;
  config.eeprom_file = board::defaultEepromFile();
  if (const char* env = std::getenv("EEPGM_BOARD"); env != nullptr) {
    std::string error;
    if (!board::applyOptions(config, env, error)) badCommandLine("EEPGM_BOARD: " + error);
  }
  if (std::string clash = portsClash(words, config.eeprom_file); !clash.empty())
    badCommandLine(clash);

  // Before any thread starts, so that every thread sees the handlers.
  Signals signals;
  Source src;
  if (o.command != "read")
    if (std::optional<int> refused = checkSource(o, src)) return *refused;

  std::vector<std::unique_ptr<Board>> boards;
  for (const PortWord& w : words) {
    boards.push_back(std::make_unique<Board>());
    boards.back()->word = w;
    if (!o.trace.empty())
      boards.back()->trace =
          words.size() == 1 ? o.trace : o.trace + "." + std::to_string(boards.size());
  }
  const bool bars = ::isatty(STDERR_FILENO) && !o.attach;
  ProgressView view(o.ports, bars);
  Run run(o, src, signals, view);
  std::vector<std::thread> threads;
  std::atomic<std::size_t> running{boards.size()};
  for (std::size_t i = 0; i < boards.size(); ++i)
    threads.emplace_back([&, i] {
      run.board(i, *boards[i]);
      --running;
    });
  std::vector<const Progress*> progress;
  for (const auto& b : boards) progress.push_back(&b->progress);
  while (bars && running > 0) {
    view.draw(progress, false);
    std::this_thread::sleep_for(kDrawEvery);
  }
  for (std::thread& t : threads) t.join();
  view.draw(progress, true);

  int signal = 0;
  bool interrupted_work = false, failed = false;
  for (const auto& b : boards) {
    const BoardResult& r = b->result;
    if (r.signal != 0) signal = r.signal;
    if (r.end == BoardResult::End::kInterrupted) interrupted_work = true;
    if (r.end == BoardResult::End::kFailed) failed = true;
  }
  if (o.command == "read" && boards[0]->result.end == BoardResult::End::kOk) {
    const std::string text = records(boards[0]->cells);
    BoardResult& r = boards[0]->result;
    if (o.out.empty()) {
      std::fputs(text.c_str(), stdout);
    } else if (std::string why = writeRecords(o.out, text); !why.empty()) {
      // The chip's bytes were read, but the user does not have them.
      r.end = BoardResult::End::kFailed;
      r.message = o.out + ": " + why;
      failed = true;
    }
  }
  for (const auto& b : boards) {
    const std::string text = o.json ? resultJson(o.command, o.verify, b->result)
                                    : resultLine(o.command, o.verify, b->result);
    // The records of a read, and an attached line, own standard output.
    const bool stdout_taken = (o.command == "read" && o.out.empty()) || o.attach;
    std::fprintf(stdout_taken ? stderr : stdout, "%s\n", text.c_str());
  }
  // Records or results that did not reach standard output (a full disk, a
  // reader gone) are a failure, whatever the boards did.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "eepgm-batch: standard output: %s\n", std::strerror(errno));
    failed = true;
  }
  if (signal != 0) return signal == SIGINT && !interrupted_work ? kGaveUp : 128 + signal;
  return failed ? kFailed : kOk;
}

}  // namespace
}  // namespace eepgm::batch

int main(int argc, char** argv) {
  // A standard descriptor closed by the caller would be taken by the next
  // file or port opened, and the notes written into it.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0)
      return eepgm::batch::kFailed;
  // A reader of the output that goes away makes its writes fail, which is
  // reported; it does not end the run before the boards are done.
  std::signal(SIGPIPE, SIG_IGN);
  const eepgm::batch::Options options = eepgm::batch::parseCommandLine(argc, argv);
  try {
    return eepgm::batch::runBoards(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "eepgm-batch: %s\n", e.what());
    return eepgm::batch::kFailed;
  }
}
