// Sessions on the board's control channel that follow a running program:
// the demo burnt into EEPROM, reset at User, its text and its stops told as
// events, on eepgm-board over its pty and on the built-in board's channel.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/clock_posix.h"
#include "host/control_channel.h"
#include "support/board_child.h"
#include "support/byte_text.h"
#include "wiring/com1.h"

namespace eepgm {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = EEPGM_SOURCE_DIR "/tests/fixtures/demo.s19";
const std::string kHello = "Hello from eepgm!\r\n";
// Where the demo waits for a key once its text is sent: a loop to itself.
const std::string kDone = "817";
const std::regex kStopAtDone(
    R"(stop PC=0817 A=00 X=13 SP=00FF CC=E[0-9A-F] H=\d I=\d N=\d Z=\d C=\d stopped cycles=\d+)");

/// What a session was told: the bytes of its "sci" events and its stops.
struct Told {
  std::string sci;
  std::vector<std::string> stops;
  std::vector<std::string> others;
};

/// Takes `session`'s events for up to `seconds`, until the SCI's bytes
/// reach `bytes` and `stops` stops have come.
Told follow(ControlSession& session, std::size_t bytes, std::size_t stops, double seconds = 20) {
  Told told;
  const double end = monotonicNow() + seconds;
  std::string event, error;
  while ((told.sci.size() < bytes || told.stops.size() < stops) && monotonicNow() < end) {
    if (!session.waitEvent(end - monotonicNow(), event, error)) break;
    if (event.starts_with("sci ")) {
      for (std::size_t at = 4; at + 1 < event.size(); at += 3)
        told.sci += static_cast<char>(std::stoi(event.substr(at, 2), nullptr, 16));
    } else if (event.starts_with("stop ")) {
      told.stops.push_back("stop " + event.substr(5));
    } else {
      told.others.push_back(event);
    }
  }
  return told;
}

/// `command`'s answer on `session`; the reason when it was refused.
std::string ask(ControlSession& session, const std::string& command) {
  ControlReply reply;
  std::string error;
  if (!session.request(command, 20, reply, error)) return "no answer: " + error;
  return reply.ok ? reply.text : "error: " + reply.text;
}

/// What a session that follows the demo from its reset is told: its text,
/// and the stop at a breakpoint where it waits for a key; a session that
/// takes stops only is told the stop alone; a step is told as a stop too.
void followTheDemo(const std::string& socket) {
  ControlSession watcher, stops_only;
  std::string error;
  ASSERT_TRUE(watcher.open(socket, 20, error)) << error;
  ASSERT_TRUE(stops_only.open(socket, 20, error)) << error;
  EXPECT_EQ(ask(watcher, "events sci"), "");
  EXPECT_EQ(ask(stops_only, "events on"), "");
  EXPECT_EQ(ask(watcher, "reset"), "");
  // However far the text is by now, the loop at $0817 comes after it.
  EXPECT_EQ(ask(watcher, "break " + kDone), "");

  const Told told = follow(watcher, kHello.size(), 1);
  EXPECT_EQ(told.sci, kHello);
  ASSERT_EQ(told.stops.size(), 1u);
  EXPECT_TRUE(std::regex_match(told.stops[0], kStopAtDone)) << told.stops[0];
  EXPECT_TRUE(told.others.empty());

  const Told stop = follow(stops_only, 0, 1);
  EXPECT_EQ(stop.sci, "") << "this session takes no bytes";
  ASSERT_EQ(stop.stops.size(), 1u);
  EXPECT_EQ(stop.stops[0], told.stops[0]);

  // A step is answered with the registers, then told as a stop.
  const std::string stepped = ask(stops_only, "step");
  EXPECT_EQ(stepped.substr(0, 8), "PC=0817 ") << stepped;
  const Told after_step = follow(stops_only, 0, 1);
  ASSERT_EQ(after_step.stops.size(), 1u);
  EXPECT_EQ(after_step.stops[0], "stop " + stepped.substr(0, stepped.size() - 1));
  EXPECT_EQ(follow(watcher, 0, 1).stops.size(), 1u);
}

/// An EEPROM file with the demo burnt in.
void writeDemoImage(const std::string& path) {
  std::string image(8192, '\xFF');
  pokeS1(readText(kDemo), [&](int address, int byte) { image[address] = static_cast<char>(byte); });
  std::ofstream(path, std::ios::binary) << image;
}

class BoardSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "/board-sessions-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    board_.stop();
    fs::remove_all(dir_);
  }

  /// Starts build/eepgm-board with `args`; false when it printed no pty.
  bool startBoard(std::vector<std::string> args) {
    return board_.start(EEPGM_BUILD_DIR "/eepgm-board", std::move(args));
  }

  std::string dir_;
  test::BoardChild board_;
};

TEST_F(BoardSessions, ASessionFollowsTheDemoOnAStandaloneBoardsPty) {
  const std::string link = dir_ + "/com1";
  const std::string eeprom = dir_ + "/eeprom.bin";
  writeDemoImage(eeprom);
  ASSERT_TRUE(startBoard({"--link", link, "--user", "--eeprom=" + eeprom}));
  // A program on the port, as a terminal: the line gets the text as it
  // always did.
  const int port = test::openRawPort(link);
  ASSERT_GE(port, 0);

  ASSERT_NO_FATAL_FAILURE(followTheDemo(controlSocketPath(link)));

  std::string line;
  for (const double end = monotonicNow() + 20;
       line.size() < kHello.size() && monotonicNow() < end;) {
    pollfd p{port, POLLIN, 0};
    ::poll(&p, 1, 100);
    char buffer[64];
    const ssize_t n = ::read(port, buffer, sizeof buffer);
    if (n > 0) line.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(line, kHello);
  ::close(port);

  // A session for a person: a command a line in, the answers out, each
  // ending in its "." line; the input's end ends it.
  FILE* p =
      ::popen(("printf 'status\\nbogus\\n' | timeout 60 " EEPGM_BUILD_DIR "/eepgm-board --ctl " +
               link + " session 2>&1")
                  .c_str(),
              "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  EXPECT_EQ(::pclose(p), 0) << out;
  EXPECT_EQ(out,
            "ok\nswitch=user erase=on chip=stopped\nstop: step at 0817\n.\n"
            "error: unknown command \"bogus\" (help lists them)\n.\n");
}

// The built-in board of a running eepgm, its port closed (the menu shows):
// a session that takes events has the board run on in the program's waits,
// which end at the board's next event.  The loop here waits as the
// program's waiter does, on the descriptors alone.
TEST_F(BoardSessions, ASessionFollowsTheDemoOnTheBuiltInBoard) {
  MonotonicClock clock;
  Com1 com1 = makeCom1({"sim", "eeprom=,user", ""}, clock);
  pokeS1(readText(kDemo), [&](int address, int byte) {
    com1.board->poke(static_cast<uint16_t>(address), static_cast<uint8_t>(byte));
  });
  const std::string socket = dir_ + "/sim.ctl";
  BoardChannel channel(*com1.board, clock, socket);
  ASSERT_TRUE(channel.ok());
  std::atomic<bool> running{true};
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  std::thread waiter([&] {
    while (running) {
      std::vector<pollfd> fds{{wake[0], POLLIN, 0}};
      channel.addPollFds(fds);
      if (::poll(fds.data(), fds.size(), -1) > 0) channel.service(fds);
    }
  });
  followTheDemo(socket);
  running = false;
  EXPECT_EQ(::write(wake[1], "x", 1), 1);
  waiter.join();
  ::close(wake[0]);
  ::close(wake[1]);
}

}  // namespace
}  // namespace eepgm
