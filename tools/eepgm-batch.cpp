// eepgm-batch: the bootstrap exchanges of the menu program from a script,
// on any number of boards at once, with no screen: burn, verify, read,
// check and run; and the listing of the host's serial devices, ports.  Every board has its own
// thread, port, waiter and clock, so one board's failure touches nothing of another's.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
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
#include "batch/command_line.h"
#include "batch/exchange.h"
#include "batch/ports.h"
#include "batch/report.h"
#include "boot/eeprom_burn.h"
#include "boot/srecord.h"
#include "chip/memory_map.h"
#include "host/data_dir.h"
#include "host/file_system_posix.h"
#include "host/signals_posix.h"
#include "link/bootstrap.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/host_text.h"

namespace eepgm::batch {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kGaveUp = 2;
constexpr int kBadCommandLine = 4;
constexpr const char* kTestProgram = "KXTEST.s19";
// What the board check sends the test program, which echoes it.
constexpr const char* kEchoProbe = "eepgm";
// How often the progress bars are drawn again.
constexpr auto kDrawEvery = std::chrono::milliseconds(200);

/// The file, read once for every board: what each board's thread sends
/// and reads back is these records, never the file read again.
struct Source {
  std::string dos_name;  // "" for none
  RecordReader reader = RecordReader::kEeprom;
  RecordFile file;
  FileCounts counts;
  bool await_answer = false;  // the test program: its first byte is awaited
};

/// Why no board was given the file: it was refused, or its reading was
/// stopped by a signal.
struct Refusal {
  int status = kFailed;
  BoardResult::End end = BoardResult::End::kRefused;
  int signal = 0;
  std::string reason;
};

std::unique_ptr<Files> makeFiles() {
  static PosixFileSystem file_system;
  auto files = std::make_unique<Files>(file_system, "/", std::filesystem::current_path().string());
  files->setShippedFolder(dosFromHost(installedDataDir()));
  return files;
}

/// Reads and checks the file once, before any port is opened: a file
/// refused is refused for every board.  A signal stops the reading at once.
std::optional<Refusal> readSource(const Options& o, const Signals& signals, Source& src) {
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
  src.reader =
      o.command == "check" || o.command == "run" ? RecordReader::kRam : RecordReader::kEeprom;
  src.await_answer = o.command == "check" || splitDosName(src.dos_name).second == kTestProgram;
  auto refuse = [&](std::string reason, std::string hint = "") {
    std::fprintf(stderr, "eepgm-batch: %s refused, nothing sent: %s\n", shown.c_str(),
                 reason.c_str());
    if (!hint.empty()) std::fprintf(stderr, "  %s\n", hint.c_str());
    return Refusal{kFailed, BoardResult::End::kRefused, 0, std::move(reason)};
  };
  int signal = 0;
  try {
    Files::Handle h = files->openRead(src.dos_name);
    src.file = readRecords(*files, h, src.reader, [&](long long, long long) {
      try {
        signals.check();
      } catch (const Interrupted& e) {
        signal = e.signal;
        return false;
      }
      return true;
    });
    files->close(h);
  } catch (const DosError& e) {
    std::string why = e.reason().empty() ? e.what() : e.reason();
    std::fprintf(stderr, "eepgm-batch: %s: %s\n", shown.c_str(), why.c_str());
    return Refusal{kFailed, BoardResult::End::kRefused, 0, why};
  }
  const RecordFile& check = src.file;
  if (check.gave_up) {
    const bool interrupt = signal == SIGINT;
    Refusal r{interrupt ? kGaveUp : 128 + signal,
              interrupt ? BoardResult::End::kGaveUp : BoardResult::End::kInterrupted, signal,
              interrupt ? "given up reading " + shown
                        : "ended by signal " + std::to_string(signal) + " while reading " + shown};
    std::fprintf(stderr, "eepgm-batch: %s, nothing sent\n", r.reason.c_str());
    return r;
  }
  if (check.refused) return refuse(check.refused->message(), check.refused->hint);
  if (check.checksum && !o.accept_bad_checksum) {
    return refuse(check.checksum->message() + " (" + std::to_string(check.wrong_checksums) +
                  " record(s) with a wrong checksum; --accept-bad-checksum sends it all the same)");
  }
  src.counts = countRecords(src.file);
  if (src.reader == RecordReader::kRam && src.counts.bytes > kRamLoadLimit) {
    return refuse(std::to_string(src.counts.bytes) + " bytes, more than the " +
                  std::to_string(kRamLoadLimit) + " the RAM load takes");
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
      const bool at_reset =
          b.progress.phase == Progress::kResetWait || b.progress.phase == Progress::kWaiting;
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

  // The board failed as `out` says, unless it had failed before.  An EEPROM
  // cell that read back or echoed wrong gets its likely cause.
  void fail(BoardResult& r, const Outcome& out) {
    if (out.ok) return;
    r.end = BoardResult::End::kFailed;
    const bool first = !r.failure && r.message.empty();
    if (!r.failure) r.failure = out.failure;
    if (r.message.empty()) r.message = out.message;
    if (!first || out.board_said || !out.failure || !out.failure->read ||
        !chip::isEeprom(chip::areaOf(out.failure->address)))
      return;
    const Failure& f = *out.failure;
    const CellCause cause = cellCause(f.sent, *f.read, f.old);
    if (cause.code.empty()) return;
    r.cause = cause.code;
    r.message += (r.message.empty() ? "likely: " : "; likely: ") + cause.text;
  }

  void work(std::size_t index, Board& b) {
    BoardResult& r = b.result;
    const char* words = std::getenv("EEPGM_BOARD");
    BoardLine board(b.word, words != nullptr ? words : "", b.trace, o_.reset, signals_);
    board.line().echo_timeout = o_.echo_timeout;
    try {
      board.serial().open(src_.reader == RecordReader::kRam || o_.command == "read"
                              ? bootstrap::kPortSpec
                              : bootstrap::kPortSpecLower);
    } catch (const DosError& e) {
      r.end = BoardResult::End::kFailed;
      r.message =
          "cannot open the port: " + (e.reason().empty() ? std::string(e.what()) : e.reason());
      return;
    }
    // The reset wait: the board's Reset is pressed where it has a reset
    // line.  Controls that could not press it (a port without modem lines)
    // say so once, and the wait goes on for a hand.
    b.progress.start(Progress::kResetWait, 0);
    view_.note(index, "reset the board on " + b.word.text);
    auto watcher = [&](double) {
      if (board.controls() != nullptr)
        if (const std::string told = board.controls()->notice(); !told.empty())
          view_.note(index, b.word.text + ": " + told);
      return bootstrap::WatchAnswer{};
    };
    bootstrap::Heard heard;
    const bootstrap::FirstByte first =
        bootstrap::awaitFirstByte(board.line(), o_.wait, watcher, {}, false, &heard);
    if (first == bootstrap::FirstByte::kOwnProgram) {
      r.end = BoardResult::End::kFailed;
      r.cause = "user-mode";
      // What it sent, where the board did not tell its switch: the count
      // and the first bytes.
      const std::string came =
          heard.count == 0 ? std::string()
                           : " (" + std::to_string(heard.count) + " byte(s) came: " + heard.hex() +
                                 (heard.count > heard.kKept ? " ..." : "") + ")";
      r.message =
          "the chip runs its own program" + came + ": set the switch to Bootstrap and press Reset";
      view_.note(index, view_.bars() ? r.message : b.word.text + ": " + r.message);
      return;
    }
    if (first != bootstrap::FirstByte::kArrived) {
      r.end = BoardResult::End::kFailed;
      char secs[32];
      std::snprintf(secs, sizeof secs, "%g", o_.wait);
      // Whatever came and was no answer ended the wait above (a program's
      // text, a board at User): here nothing came at all.
      r.cause = "no-answer";
      r.message = "the board on " + b.word.text + " did not answer its reset within " + secs +
                  " s: nothing came (no power, the wrong port, the switch, or Reset not pressed)";
      return;
    }
    view_.note(index, "");
    if ((o_.command == "burn" || o_.command == "run") && board.controls() != nullptr)
      board.controls()->programSource(o_.file);
    if (o_.command == "read") view_.note(index, plain(b, "reading"));
    if (o_.command == "burn") {
      burnBoard(index, b, board);
    } else if (o_.command == "verify") {
      verifyBoard(index, b, board, 0);
    } else if (o_.command == "read") {
      b.progress.start(Progress::kReading, 0);
      long want = 0;
      for (long a = o_.from; a <= o_.to; ++a)
        if (!readSkips(static_cast<uint16_t>(a))) ++want;
      b.progress.total = want;
      b.cells.reserve(static_cast<std::size_t>(want));
      fail(r, readRange(
                  board.line(), static_cast<uint16_t>(o_.from), static_cast<uint16_t>(o_.to),
                  [&](uint16_t a, uint8_t v) { b.cells.emplace_back(a, v); }, b.progress));
      r.read = static_cast<long>(b.cells.size());
    } else {
      loadBoard(index, b, board);
    }
    // What the built-in board kept must reach its file.
    if (const std::string unsaved = board.close(); !unsaved.empty())
      fail(r, {false, std::nullopt, "the board's EEPROM file was not saved: " + unsaved, true});
  }

  void burnBoard(std::size_t index, Board& b, BoardLine& board) {
    if (o_.changed_only) return burnChanged(index, b, board);
    BoardResult& r = b.result;
    b.progress.start(Progress::kBurning, src_.counts.bytes);
    view_.note(index, plain(b, "burning " + std::to_string(src_.counts.bytes) + " bytes"));
    BurnCounts counts;
    const Outcome out = burn(board.line(), src_.file, counts, b.progress);
    if (burnEnded(r, out, counts)) verifyBoard(index, b, board, counts.by_echo);
  }

  // Takes a burn's counts and outcome into the board's result; true when
  // its cells are to be read back.  A burn that stopped has nothing more to
  // tell; one that went on past a wrong echo is read back all the same,
  // where the run verifies.
  bool burnEnded(BoardResult& r, const Outcome& out, const BurnCounts& counts) {
    r.burnt = counts.burnt;
    r.not_verifiable = src_.counts.bytes - src_.counts.read_back - src_.counts.by_echo;
    fail(r, out);
    if (out.stopped) {
      r.verified = counts.by_echo;
      return false;
    }
    return o_.verify;
  }

  // The burn of only what changed: every EEPROM cell of the file read
  // first, then only the bytes for cells that differ (and those for I/O and
  // RAM) sent, then those cells read back.
  void burnChanged(std::size_t index, Board& b, BoardLine& board) {
    BoardResult& r = b.result;
    const Image cells = eepromCellsOf(src_.file);
    b.progress.start(Progress::kReading, cells.count);
    view_.note(index, plain(b, "reading " + std::to_string(cells.count) + " EEPROM bytes"));
    Image old;
    r.already_right = 0;
    if (const Outcome read = readCells(board.line(), cells, old, b.progress); !read.ok)
      return fail(r, read);
    std::array<bool, 0x2000> changed{};
    for (std::size_t a = 0; a < cells.cell.size(); ++a) {
      if (cells.cell[a] < 0) continue;
      changed[a] = cells.cell[a] != old.cell[a];
      if (!changed[a]) ++r.already_right;
    }
    auto sends = [&](uint16_t address) {
      return !chip::isEeprom(chip::areaOf(address)) || changed[address & chip::kAddressMask];
    };
    long to_send = 0;
    for (const S1Record& record : src_.file.records)
      for (uint16_t a = record.address, i = 0; i < record.size; ++i, ++a)
        if (sends(a)) ++to_send;
    b.progress.start(Progress::kBurning, to_send);
    view_.note(index, plain(b, "burning " + std::to_string(to_send) + " bytes"));
    BurnCounts counts;
    Outcome out = burn(board.line(), src_.file, counts, b.progress, sends);
    if (out.failure && old.cell[out.failure->address & chip::kAddressMask] >= 0)
      out.failure->old = static_cast<uint8_t>(old.cell[out.failure->address & chip::kAddressMask]);
    if (!burnEnded(r, out, counts)) return;
    Image image = imageOf(src_.file);
    for (std::size_t a = 0; a < image.cell.size(); ++a)
      if (image.cell[a] >= 0 && !changed[a]) {
        image.cell[a] = -1;
        --image.count;
      }
    b.progress.start(Progress::kVerifying, image.count);
    view_.note(index, plain(b, "reading back " + std::to_string(image.count) + " bytes"));
    long verified = 0;
    fail(r, readBack(board.line(), image, verified, b.progress, &old));
    r.verified = verified + counts.by_echo;
  }

  void verifyBoard(std::size_t index, Board& b, BoardLine& board, long by_echo) {
    BoardResult& r = b.result;
    const Image image = imageOf(src_.file);
    b.progress.start(Progress::kVerifying, image.count);
    view_.note(index, plain(b, "reading back " + std::to_string(image.count) + " bytes"));
    long verified = 0;
    fail(r, readBack(board.line(), image, verified, b.progress));
    r.verified = verified + by_echo;
  }

  void loadBoard(std::size_t index, Board& b, BoardLine& board) {
    BoardResult& r = b.result;
    b.progress.start(Progress::kLoading, src_.counts.bytes);
    view_.note(index, plain(b, "loading " + std::to_string(src_.counts.bytes) + " bytes"));
    const Outcome out = ramLoad(board.line(), src_.file, src_.await_answer, r.loaded, b.progress);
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

  // All board threads use one Run, so these are shared. The options, source and signals are read
  // only, and the view locks itself; all four must outlive the threads.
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
  // Flushing here brings out a full disk while errno still tells the reason.
  const bool written = std::fputs(text.c_str(), f) >= 0 && std::fflush(f) == 0;
  // Saved because fclose() may change errno. The file is closed in either case, and a failure of
  // the close itself counts as not written.
  const int err = errno;
  if (std::fclose(f) != 0 || !written) return std::strerror(written ? errno : err);
  return {};
}

// The count covers the data, two address bytes and the checksum. The checksum is the complement of
// the low byte of the sum: 12 34 at $0100 gives 05 + 01 + 00 + 12 + 34 = 4C, so the record is
// S10501001234B3.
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
    // A record ends at the last cell, before a gap, or at the end of a row. Cells $010E to $0110
    // thus give two records, one of two bytes at $010E and one of a single byte at $0110. With no
    // cells, only the header and the end are written.
    if (last || cells[i + 1].first != a + 1 || run.size() == 16 || (a & 0x0F) == 0x0F) {
      out += s1Record(start, run);
      run.clear();
    }
  }
  return out + "S9030000FC\n";
}

/// Raises the soft limit on open descriptors to the hard one, so that a run
/// of many boards holds as many as the system lets it.
void raiseDescriptorLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
}

/// How many of `boards` boards the run can hold open at once under the limit
/// on open descriptors.  A board keeps its port, its file and its trace open,
/// and presses its Reset through a socket of the standalone board's; a board
/// past the limit is to fail at once, not after its reset wait when its file
/// cannot be opened.
std::size_t boardsWithinDescriptorLimit(std::size_t boards, bool traced) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return boards;
  // The descriptors open now (the standard ones, the signals' pipe), and a
  // few for the run itself (the records of a read, the notes).
  rlim_t open = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++open;
  constexpr rlim_t kSpare = 4;
  const rlim_t per_board = traced ? 4 : 3;
  if (open + kSpare >= lim.rlim_cur) return 0;
  return static_cast<std::size_t>(
      std::min<rlim_t>(boards, (lim.rlim_cur - open - kSpare) / per_board));
}

int runBoards(const Options& o, const std::vector<PortWord>& words) {
  // Before any thread starts, so that every thread sees the handlers.
  Signals signals;
  Source src;
  if (o.command != "read") {
    if (std::optional<Refusal> refused = readSource(o, signals, src)) {
      // Every board is told, so that a script reads each outcome alike; a
      // line to be attached keeps standard output for its bytes.
      std::FILE* to = o.attach ? stderr : stdout;
      for (const PortWord& w : words) {
        BoardResult r;
        r.port = w.text;
        r.end = refused->end;
        r.signal = refused->signal;
        r.message = refused->reason;
        const std::string text =
            o.json ? resultJson(o.command, o.verify, r) : resultLine(o.command, o.verify, r);
        std::fprintf(to, "%s\n", text.c_str());
      }
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kFailed;
      return refused->status;
    }
  }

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
  const std::size_t room = boardsWithinDescriptorLimit(boards.size(), !o.trace.empty());
  for (std::size_t i = 0; i < boards.size(); ++i)
    threads.emplace_back([&, i] {
      if (i < room) {
        run.board(i, *boards[i]);
      } else {
        BoardResult& r = boards[i]->result;
        r.port = boards[i]->word.text;
        r.end = BoardResult::End::kFailed;
        r.message = "cannot open the port: " + std::string(std::strerror(EMFILE)) +
                    " (the descriptor limit holds " + std::to_string(room) + " board(s) at once)";
        boards[i]->progress.ok = false;
        boards[i]->progress.phase = Progress::kDone;
      }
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
  eepgm::batch::raiseDescriptorLimit();
  // A standard descriptor closed by the caller would be taken by the next
  // file or port opened, and the notes written into it.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0)
      return eepgm::batch::kFailed;
  // A reader of the output that goes away makes its writes fail, which is
  // reported; it does not end the run before the boards are done.
  std::signal(SIGPIPE, SIG_IGN);
  const eepgm::batch::CommandLine line =
      eepgm::batch::parseCommandLine({argv + 1, argv + argc}, std::getenv("EEPGM_BOARD"));
  if (line.help) {
    std::fputs(eepgm::batch::kUsage, stdout);
    return eepgm::batch::kOk;
  }
  if (!line.error.empty()) {
    std::fprintf(stderr, "eepgm-batch: %s\n(eepgm-batch --help tells the commands)\n",
                 line.error.c_str());
    return eepgm::batch::kBadCommandLine;
  }
  if (line.options.command == "ports")
    return eepgm::batch::listPorts(line.options.root, line.options.json);
  try {
    return eepgm::batch::runBoards(line.options, line.ports);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "eepgm-batch: %s\n", e.what());
    return eepgm::batch::kFailed;
  }
}
