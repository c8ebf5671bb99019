// The standalone board (build/eepgm-board) spoken to over its pty by a
// client that knows only the bootstrap protocol.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/board_child.h"
#include "support/temp_folder.h"

namespace {

double monotonic() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

/// Reads up to `n` bytes from `fd`, waiting at most `seconds` in all.
std::string readFor(int fd, std::size_t n, double seconds) {
  std::string got;
  double end = monotonic() + seconds;
  while (got.size() < n) {
    double left = end - monotonic();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char buf[64];
    ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r > 0) got.append(buf, static_cast<std::size_t>(r));
    if (r < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  return got;
}

/// The standalone board as a child process, with its pty's path.
class BoardPty : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = EEPGM_BUILD_DIR "/eepgm-board";
    if (::access(exe_.c_str(), X_OK) != 0) GTEST_SKIP() << exe_ << " is not built";
  }
  void TearDown() override { stop(); }

  void start(std::vector<std::string> args) {
    ASSERT_TRUE(board_.start(exe_, std::move(args))) << "the board printed no path";
    path_ = board_.pty();
  }
  /// Ends the board as a user would and returns its exit status.
  int stop() { return board_.stop(); }

  /// Presses the board's Reset as a person would, with SIGUSR1.
  void pressReset() { ::kill(board_.pid(), SIGUSR1); }

  /// Opens the pty as a serial port is opened: raw, 9600 baud, 8N1.
  int openPort(const std::string& path) { return eepgm::test::openRawPort(path); }
  /// One request and its answer (an answer comes at once; the limit is for
  /// a loaded machine only).
  std::string ask(int fd, int hi, int lo, int data) {
    const char request[3] = {static_cast<char>(hi), static_cast<char>(lo), static_cast<char>(data)};
    EXPECT_EQ(::write(fd, request, 3), 3);
    return readFor(fd, 1, 10);
  }

  const eepgm::test::TempFolder folder_{"eepgm-pty"};
  const std::string dir_ = folder_.path();
  eepgm::test::BoardChild board_;
  std::string exe_, path_;
};

TEST_F(BoardPty, BurnsAndReadsBackAcrossOpensAndKeepsTheEeprom) {
  std::string eeprom = dir_ + "/eeprom.bin";
  std::string link = dir_ + "/com1";
  start({"--link", link, "--eeprom=" + eeprom});
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), path_);

  int fd = openPort(link);
  ASSERT_GE(fd, 0);
  pressReset();
  EXPECT_EQ(readFor(fd, 1, 10), std::string(1, '\0')) << "the first byte after the reset";
  // The echo comes next: an open that had reset the chip too would have
  // put a first byte of its own before it.
  EXPECT_EQ(ask(fd, 0x08, 0x10, 0x5A), "\x5A") << "an open resets nothing";
  EXPECT_EQ(ask(fd, 0x08, 0x10, 0xFF), "\x5A");
  ::close(fd);

  // A new client at once: the board sees the close and the open, however
  // fast, and its Reset's byte reaches the new client.
  fd = openPort(path_);
  ASSERT_GE(fd, 0);
  pressReset();
  EXPECT_EQ(readFor(fd, 1, 10), std::string(1, '\0'));
  EXPECT_EQ(ask(fd, 0x08, 0x10, 0xFF), "\x5A");
  ::close(fd);

  EXPECT_EQ(stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "link removed";
  std::ifstream in(eeprom, std::ios::binary);
  std::stringstream image_text;
  image_text << in.rdbuf();
  std::string image = image_text.str();
  ASSERT_EQ(image.size(), 0x2000u);
  EXPECT_EQ(image[0x0810], '\x5A');
}

TEST_F(BoardPty, TimerSampleKeepsItsRateOnTheRealClock) {
  // data/timer.s19's bytes, from its S1 records.
  std::ifstream file(EEPGM_SOURCE_DIR "/data/timer.s19");
  std::string program;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("S1", 0) != 0) continue;
    int count = std::stoi(line.substr(2, 2), nullptr, 16);
    for (int i = 0; i < count - 3; ++i)
      program += static_cast<char>(std::stoi(line.substr(8 + 2 * i, 2), nullptr, 16));
  }
  ASSERT_FALSE(program.empty());
  start({"--eeprom="});
  int fd = openPort(path_);
  ASSERT_GE(fd, 0);
  pressReset();
  ASSERT_EQ(readFor(fd, 1, 30), std::string(1, '\0'));
  for (std::size_t i = 0; i < program.size(); ++i)
    ASSERT_EQ(ask(fd, 0x00, static_cast<int>(0x7D + i), static_cast<uint8_t>(program[i])),
              program.substr(i, 1));
  ASSERT_EQ(::write(fd, "\xFF", 1), 1);
  double started = monotonic();
  // A digit every eight overflows of the counter (65536 counts of 4 cycles
  // at the 2 MHz bus), the first after more than seven: never sooner than
  // that, and on a loaded machine perhaps later.
  const double turn = 65536 * 4 / 2e6;
  ASSERT_EQ(readFor(fd, 1, 30), "0");
  EXPECT_GT(monotonic() - started, 7 * turn);
  ASSERT_EQ(readFor(fd, 1, 30), "1");
  EXPECT_GT(monotonic() - started, 15 * turn);
  ::close(fd);
}

}  // namespace

namespace {

/// Runs the shell command `command` and returns its exit status and stdout.
std::pair<int, std::string> run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {-1, out};
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

/// Runs `eepgm-board --ctl ARGS...` and returns its exit status and stdout.
std::pair<int, std::string> control(const std::string& exe, const std::string& args) {
  return run(exe + " --ctl " + args + " 2>/dev/null");
}

// The pty has no client until the test opens it: the board queues nothing
// for later, such as a first byte of its own at the start.
TEST_F(BoardPty, WritesNothingWhileNoOneListens) {
  const std::string link = dir_ + "/com1";
  start({"--link", link, "--eeprom="});
  // An answer from the board's loop: whatever it did by itself once started
  // it has done by now.
  ASSERT_EQ(control(exe_, link + " status").first, 0);
  const int fd = openPort(link);
  ASSERT_GE(fd, 0);
  pressReset();
  EXPECT_EQ(readFor(fd, 1, 30), std::string(1, '\0'));
  // The next byte is the request's echo, not a first byte queued earlier.
  EXPECT_EQ(ask(fd, 0x08, 0x10, 0x5A), "\x5A") << "something was waiting in the pty";
  ::close(fd);
}

// A board that may not have its EEPROM file does not start: status 4, the
// reason on stderr naming the file.  A FIFO is refused, not waited on.
TEST_F(BoardPty, ABoardWhoseEepromFileItMayNotHaveDoesNotStart) {
  const std::string eeprom = dir_ + "/eeprom.bin";
  start({"--link", dir_ + "/com1", "--eeprom=" + eeprom});
  std::filesystem::create_hard_link(eeprom, dir_ + "/same.bin");
  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {eeprom, eeprom + ": in use by another board"},
      {dir_ + "/same.bin", dir_ + "/same.bin: in use by another board"},
      {dir_ + "/fifo", "cannot read " + dir_ + "/fifo: is a FIFO, not a regular file"},
  };
  for (const auto& [file, why] : cases) {
    SCOPED_TRACE(file);
    // The limit only stops a board that would hang.
    FILE* p = ::popen(
        ("timeout 60 " + exe_ + " --link " + dir_ + "/second --eeprom=" + file + " 2>&1 </dev/null")
            .c_str(),
        "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    const int status = ::pclose(p);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 4) << out;
    EXPECT_EQ(out, "eepgm-board: " + why + "\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir_ + "/second")));
  }
  EXPECT_EQ(stop(), 0);
}

TEST_F(BoardPty, TheControlChannelPressesResetAndMovesTheSwitches) {
  const std::string link = dir_ + "/com1";
  start({"--link", link, "--instant", "--eeprom="});
  int fd = openPort(link);
  ASSERT_GE(fd, 0);

  EXPECT_EQ(control(exe_, link + " reset"), std::make_pair(0, std::string()));
  EXPECT_EQ(readFor(fd, 1, 10), std::string(1, '\0')) << "the bootstrap's first byte";
  // The echo comes next: a reset before the one asked for would have put a
  // first byte of its own before it.
  EXPECT_EQ(ask(fd, 0x08, 0x10, 0x5A), "\x5A") << "no reset before one is asked for";

  EXPECT_EQ(control(exe_, link + " switch user").first, 0);
  EXPECT_EQ(control(exe_, link + " status").second.substr(0, 11), "switch=user");
  EXPECT_EQ(control(exe_, link + " switch sideways").first, 1) << "refused by the board";
  ::close(fd);
  stop();
  EXPECT_EQ(control(exe_, link + " status").first, 4) << "no board answers";
  EXPECT_FALSE(std::filesystem::exists(link + ".ctl")) << "the board took its socket away";
}

// Another user has planted a link at LINK.ctl to a socket of another
// board of this user's: the board does not start on that link, and one told
// to run without its socket leaves the link alone, as every client does.
TEST_F(BoardPty, APlantedLinkAtTheControlSocketIsNeitherServedNorFollowed) {
  const std::string link = dir_ + "/com1";
  const std::string other = dir_ + "/other.ctl";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, other.data(), other.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::symlink(other.c_str(), (link + ".ctl").c_str()), 0);

  // (A board that went on serving would be ended by the timeout, 124.)
  const auto [status, out] =
      run("timeout 20 " + exe_ + " --link " + link + " --instant --eeprom= 2>&1");
  EXPECT_EQ(status, 4);
  EXPECT_EQ(
      out,
      "eepgm-board: no control socket: " + link +
          ".ctl is a symbolic link and is not a socket (--no-ctl runs the board without one)\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)))
      << "no link to a pty was made";

  start({"--link", link, "--no-ctl", "--instant", "--eeprom="});
  const auto [ctl_status, ctl_out] = run(exe_ + " --ctl " + link + " reset 2>&1");
  EXPECT_EQ(ctl_status, 4);
  EXPECT_EQ(ctl_out, "eepgm-board: " + link +
                         ".ctl is a symbolic link; a control socket is not reached through one\n");
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the other board was reached";
  EXPECT_TRUE(std::filesystem::is_symlink(link + ".ctl")) << "the planted link is left alone";
  ::close(listener);
}

}  // namespace

#include <regex>

#include "board/opcodes.h"

namespace {

/// Waits up to 60 s for `eepgm-board --ctl LINK regs` to say `state`.
std::string regsOnceIn(const std::string& exe, const std::string& link, const std::string& state) {
  std::string regs;
  for (double end = monotonic() + 60; monotonic() < end; ::usleep(20000)) {
    regs = control(exe, link + " regs").second;
    if (regs.find(" " + state + " ") != std::string::npos) break;
  }
  return regs;
}

TEST_F(BoardPty, DebugsARamProgramThroughTheControlCommand) {
  const std::string link = dir_ + "/com1";
  start({"--link", link, "--instant", "--eeprom="});
  int fd = openPort(link);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(control(exe_, link + " reset").first, 0);
  ASSERT_EQ(readFor(fd, 1, 10), std::string(1, '\0'));
  EXPECT_EQ(control(exe_, link + " step").first, 1) << "refused: the bootstrap ROM runs";
  EXPECT_NE(control(exe_, link + " regs").second.find(" bootstrap cycles="), std::string::npos);

  // Echoes every byte plus one (as in debugger_test.cpp).
  const uint8_t echo[] = {0x0B, 0x10, 0xFD, 0xB6, 0x11, 0x4C, 0x0F,
                          0x10, 0xFD, 0xB7, 0x11, 0x20, 0xF3};
  for (std::size_t i = 0; i < sizeof echo; ++i)
    ASSERT_EQ(ask(fd, 0x00, static_cast<int>(0x7D + i), echo[i]),
              std::string(1, static_cast<char>(echo[i])));
  ASSERT_EQ(::write(fd, "\xFF", 1), 1);
  EXPECT_NE(regsOnceIn(exe_, link, "running").find(" running "), std::string::npos);

  EXPECT_EQ(control(exe_, link + " break 0x80"), std::make_pair(0, std::string()));
  ASSERT_EQ(::write(fd, "A", 1), 1);
  const std::string at_break = regsOnceIn(exe_, link, "stopped");
  EXPECT_TRUE(std::regex_match(
      at_break,
      std::regex(R"(PC=0080 A=00 X=00 SP=00FF CC=E9 H=0 I=1 N=0 Z=0 C=1 stopped cycles=\d+\n)")))
      << at_break;
  // One step on from the break, the byte only just loaded: the program has
  // not run on to its echo while stopped, and nothing is in the pty.
  EXPECT_EQ(control(exe_, link + " step").second.substr(0, 21), "PC=0082 A=41 X=00 SP=")
      << "LDA $11 took the byte";
  int unread = -1;
  EXPECT_EQ(::ioctl(fd, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 0) << "an answer while stopped";
  EXPECT_EQ(control(exe_, link + " mem 7D 13").second,
            "007D  0B 10 FD B6 11 4C 0F 10 - FD B7 11 20 F3            .....L..... .\n");
  EXPECT_EQ(control(exe_, link + " dis '$7D' 3").second,
            "007D  0B 10 FD  BRCLR 5,$10,$007D\n"
            "0080  B6 11     LDA   $11\n"
            "0082  4C        INCA\n");
  // With no breakpoint or watch left, nothing would stop a continue: it
  // is not waited for.
  EXPECT_EQ(control(exe_, link + " delete 80").first, 0);
  EXPECT_EQ(control(exe_, link + " continue"), std::make_pair(0, std::string()));
  EXPECT_EQ(readFor(fd, 1, 10), "B") << "the program answers again";

  // until answers at once, and --ctl waits for the stop and tells it.
  EXPECT_EQ(control(exe_, link + " stop").first, 0);
  ASSERT_EQ(::write(fd, "E", 1), 1);
  const auto until = control(exe_, link + " until 86");
  EXPECT_EQ(until.first, 0);
  EXPECT_EQ(until.second.substr(0, 40), "until at 0086\nPC=0086 A=46 X=00 SP=00FF ")
      << until.second;
  EXPECT_EQ(control(exe_, link + " continue").first, 0);
  EXPECT_EQ(readFor(fd, 1, 10), "F");

  // A trace of the loop for one byte: each instruction's cycles as the
  // opcode map gives them, and the cycle counter on by as much.
  EXPECT_EQ(control(exe_, link + " stop").first, 0);
  const std::string trace = dir_ + "/trace.txt";
  EXPECT_EQ(control(exe_, link + " trace on " + trace).second, "tracing into " + trace + "\n");
  ASSERT_EQ(::write(fd, "C", 1), 1);
  EXPECT_EQ(control(exe_, link + " continue").first, 0);
  EXPECT_EQ(readFor(fd, 1, 10), "D");
  EXPECT_EQ(control(exe_, link + " trace off").first, 0);
  ::close(fd);
  std::ifstream in(trace);
  std::vector<std::string> lines;
  // After the echo the CPU polls for the next byte, traced, until "trace
  // off" comes: however late that is, the polling is one line with its
  // count.
  std::string folded;
  for (std::string l; std::getline(in, l);) {
    if (l.find(" times round") != std::string::npos)
      folded = l;
    else
      lines.push_back(l);
  }
  EXPECT_TRUE(std::regex_match(folded, std::regex(R"( +007D: \d+ times round)"))) << folded;
  ASSERT_GE(lines.size(), 6u);
  // The echo loop's instructions and their cycles: BRCLR 5, LDA and INCA
  // 3, STA (direct) 4, BRA 3.
  const std::map<int, uint64_t> loop_cycles = {{0x0B, 5}, {0xB6, 3}, {0x4C, 3},
                                               {0x0F, 5}, {0xB7, 4}, {0x20, 3}};
  uint64_t last = 0;
  std::string seen;
  for (const std::string& l : lines) {
    const int op = std::stoi(l.substr(6, 2), nullptr, 16);
    ASSERT_EQ(loop_cycles.count(op), 1u) << l;
    const uint64_t cycles = std::stoull(l.substr(l.find("cycles=") + 7));
    EXPECT_EQ(static_cast<uint64_t>(std::stoi(l.substr(36, 2))), loop_cycles.at(op)) << l;
    if (last != 0) {
      EXPECT_EQ(cycles - last, loop_cycles.at(op)) << l;
    }
    last = cycles;
    seen += l.substr(0, 4) + " ";
  }
  EXPECT_NE(seen.find("007D 0080 0082 0083 0086 0088 007D "), std::string::npos) << seen;
}

}  // namespace
