#include "wiring/com1.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/errors.h"
#include "support/temp_folder.h"
#include "support/test_host.h"
#include "wiring/board_link.h"

namespace eepgm {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEepromByte = 0x0800;  // in the main EEPROM

class WiredCom1 : public ::testing::Test {
 protected:
  std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  const test::TempFolder folder_{"wired-com1"};
  const std::string dir_ = folder_.path();
  test::VirtualClock clock_;
};

// "sim:FILE" is a built-in board that keeps its EEPROM in FILE from one
// wiring to the next, as a chip keeps it between power-ups; the board's
// words apply to it.
TEST_F(WiredCom1, ABuiltInBoardKeepsItsEepromInTheFileItsPortNames) {
  const std::string file = dir_ + "/board1.bin";
  {
    Com1 com1 = makeCom1({"sim:" + file, "user,no-erase", ""}, clock_);
    ASSERT_NE(com1.board, nullptr);
    EXPECT_EQ(com1.serial->describe(), "simulated board");
    EXPECT_FALSE(com1.board->config().bootstrap) << "the words apply";
    EXPECT_TRUE(com1.board->config().line_timing) << "a real session's line takes its time";
    com1.serial->open("COM1: 9600,N,8,1,BIN");
    com1.board->poke(kEepromByte, 0x5A);
    com1.serial->close();
  }
  ASSERT_TRUE(fs::exists(file));
  Com1 again = makeCom1({"sim:" + file, "", ""}, clock_);
  EXPECT_EQ(again.board->peek(kEepromByte), 0x5A);
}

TEST_F(WiredCom1, RefusedWordsAndAnUnreadableEepromMakeNoBoard) {
  try {
    makeCom1({"sim", "eeprom=,turbo", ""}, clock_);
    ADD_FAILURE() << "a board with a word it does not know";
  } catch (const Com1Error& e) {
    EXPECT_EQ(e.kind(), Com1Error::Kind::kBoardWords);
    EXPECT_NE(std::string(e.what()).find("turbo"), std::string::npos) << e.what();
  }
  // A folder where the EEPROM file should be cannot be read as one.
  fs::create_directory(dir_ + "/folder");
  try {
    makeCom1({"sim:" + dir_ + "/folder", "", ""}, clock_);
    ADD_FAILURE() << "a board over a file it could not read";
  } catch (const Com1Error& e) {
    EXPECT_EQ(e.kind(), Com1Error::Kind::kEepromFile) << e.what();
  }
}

// A device path is a real port, untouched until the program opens it; a
// trace file gets the line's bytes whichever COM1 it is.
TEST_F(WiredCom1, ADevicePathIsARealPortAndTheTraceLogsTheLine) {
  Com1 device = makeCom1({dir_ + "/ttyNONE", "", ""}, clock_);
  EXPECT_EQ(device.board, nullptr);
  EXPECT_EQ(reachable(device.controls.get()), nullptr) << "no board answers beside it";
  EXPECT_EQ(device.serial->describe(), dir_ + "/ttyNONE");
  EXPECT_FALSE(fs::exists(dir_ + "/ttyNONE"));
  EXPECT_THROW(device.serial->open("COM1: 9600,N,8,1,BIN"), DosError);

  const std::string trace = dir_ + "/trace.txt";
  Com1 sim = makeCom1({"sim", "eeprom=", trace}, clock_);
  sim.serial->open("COM1: 9600,N,8,1,BIN");
  sim.serial->write("\x7D");
  sim.serial->close();
  const std::string log = read(trace);
  EXPECT_NE(log.find("9600,N,8,1 BIN on simulated board"), std::string::npos) << log;
  EXPECT_NE(log.find("close"), std::string::npos) << log;
}

// When the run ends the port is closed, and a board that could not save
// its EEPROM says so, with the program's name.
TEST_F(WiredCom1, TheEndClosesThePortAndTellsOfAnEepromNotSaved) {
  fs::create_directory(dir_ + "/gone");
  Com1 com1 = makeCom1({"sim:" + dir_ + "/gone/board.bin", "", ""}, clock_);
  com1.serial->open("COM1: 9600,N,8,1,BIN");
  com1.board->poke(kEepromByte, 0x5A);
  // The folder goes while the board runs; a file stands where it was.
  fs::remove_all(dir_ + "/gone");
  std::ofstream(dir_ + "/gone") << "x";
  ::testing::internal::CaptureStderr();
  {
    BoardReport report(com1.board.get(), "eepgm-test");
    PortCloser closer(*com1.serial, "eepgm-test");
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(com1.serial->isOpen());
  EXPECT_NE(said.find("eepgm-test: the simulated board's EEPROM: "), std::string::npos) << said;
}

// A built-in board whose EEPROM file another board holds is made, and its
// port is refused as one another program holds, until that board ends; a
// file that is no regular file is no board at all.
TEST_F(WiredCom1, ABoardWhoseFileIsHeldElsewhereIsAPortInUse) {
  const std::string file = dir_ + "/held.bin";
  board::Config held;
  held.eeprom_file = file;
  auto holder = std::make_unique<board::Board>(held);
  holder->poke(kEepromByte, 0x77);
  holder->save();
  Com1 com1 = makeCom1({"sim:" + file, "", ""}, clock_);
  try {
    com1.serial->open("COM1: 9600,N,8,1,BIN");
    ADD_FAILURE() << "opened";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), dos::kDeviceUnavailable);
    EXPECT_EQ(e.subject(), "COM1");
    EXPECT_EQ(e.reason(), file + ": in use by another board");
  }
  EXPECT_FALSE(com1.serial->isOpen());
  holder.reset();
  com1.serial->open("COM1: 9600,N,8,1,BIN");
  EXPECT_EQ(com1.board->peek(kEepromByte), 0x77) << "read when it was taken";
  com1.serial->close();

  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  try {
    makeCom1({"sim:" + dir_ + "/fifo", "", ""}, clock_);
    ADD_FAILURE() << "made";
  } catch (const Com1Error& e) {
    EXPECT_EQ(e.kind(), Com1Error::Kind::kEepromFile);
    EXPECT_EQ(std::string(e.what()),
              "cannot read " + dir_ + "/fifo: is a FIFO, not a regular file");
  }
}

// A built-in board whose control channel at `socket` is served by a thread
// of its own, as the program's waiter or eepgm-board serves one: started
// and ended at the test's word.
class ServedBoard {
 public:
  explicit ServedBoard(std::string socket) : socket_(std::move(socket)) {}
  ~ServedBoard() { end(); }
  bool start() {
    end();
    channel_ = std::make_unique<BoardChannel>(*com1_.board, clock_, socket_);
    if (!channel_->ok()) return false;
    running_ = true;
    thread_ = std::thread([this] {
      while (running_) {
        if (held_) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          continue;
        }
        std::vector<pollfd> fds;
        channel_->addPollFds(fds);
        if (::poll(fds.data(), fds.size(), 20) > 0) channel_->service(fds);
      }
    });
    return true;
  }
  /// The board ended: its socket goes with it.
  void end() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    channel_.reset();
  }
  /// While held the board answers nothing, as a board the machine gives no
  /// time to: what is asked meanwhile waits for it.
  void hold(bool held) { held_ = held; }
  /// Read once the board has ended.
  board::Board& board() { return *com1_.board; }
  double now() { return clock_.now(); }

 private:
  test::VirtualClock clock_;
  Com1 com1_ = makeCom1({"sim", "eeprom=", ""}, clock_);
  std::string socket_;
  std::unique_ptr<BoardChannel> channel_;
  std::atomic<bool> running_{false};
  std::atomic<bool> held_{false};
  std::thread thread_;
};

// The built-in board's control channel takes commands while the program's
// waiter serves it.
TEST_F(WiredCom1, TheBoardControlAnswersOnItsSocket) {
  const std::string socket = dir_ + "/sim.ctl";
  ServedBoard sim(socket);
  ASSERT_TRUE(sim.start());
  ControlReply reply;
  std::string error;
  const bool answered = controlRequest(socket, "switch user", 10, reply, error);
  sim.end();
  ASSERT_TRUE(answered) << error;
  EXPECT_TRUE(reply.ok) << reply.text;
  EXPECT_FALSE(sim.board().config().bootstrap);
}

// A pty whose far end the test holds, reached by a link as eepgm-board's is.
class LinkPty {
 public:
  explicit LinkPty(const std::string& link) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    ok_ = ::symlink(::ptsname(master_), link.c_str()) == 0;
  }
  ~LinkPty() {
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return ok_; }
  /// What the program wrote to the port so far.
  std::string received() {
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<std::size_t>(n));
    return got;
  }

 private:
  int master_ = -1;
  bool ok_ = false;
};

// An eepgm-board link's controls are looked for at each open of the port:
// a board started after COM1 was wired, or restarted, is reached from the
// next open on (its switch read and moved, its Reset pressed through the
// socket), and one that went away leaves a real port at the next open.
TEST_F(WiredCom1, ALinksBoardIsLookedForAtEachOpenOfThePort) {
  const std::string link = dir_ + "/com1";
  LinkPty pty(link);
  ASSERT_TRUE(pty.ok());
  ServedBoard far_end(controlSocketPath(link));
  Com1 com1 = makeCom1({link, "", ""}, clock_);
  using Switch = BoardControls::Switch;
  struct Seen {
    bool reached = false;
    Switch at_open = Switch::kUnknown, moved = Switch::kUnknown;
    bool pressed = false;
  };
  // The port opened and closed again, and what its controls did meanwhile.
  auto openAndTry = [&] {
    Seen seen;
    com1.serial->open("COM1: 9600,N,8,1,BIN");
    if (BoardControls* c = reachable(com1.controls.get())) {
      seen.reached = true;
      seen.at_open = c->bootstrapSwitch();
      seen.moved = c->moveBootstrapSwitch();
      seen.pressed = c->pressReset();
    }
    com1.serial->close();
    return seen;
  };

  const Seen before = openAndTry();
  EXPECT_FALSE(before.reached) << "no board yet";
  ASSERT_TRUE(far_end.start());
  EXPECT_EQ(reachable(com1.controls.get()), nullptr) << "not looked for before the next open";
  const Seen started = openAndTry();
  far_end.end();
  EXPECT_TRUE(started.reached) << "the board started after the wiring";
  EXPECT_EQ(started.at_open, Switch::kBootstrap);
  EXPECT_EQ(started.moved, Switch::kUser);
  EXPECT_TRUE(started.pressed);
  EXPECT_FALSE(far_end.board().config().bootstrap) << "the switch moved on the board";
  EXPECT_EQ(far_end.board().cpuState(far_end.now()).run, board::Board::CpuRun::kRunning)
      << "reset at User: the chip runs from its reset vector";

  EXPECT_TRUE(reachable(com1.controls.get()) != nullptr) << "the open's find holds until the next";
  const Seen ended = openAndTry();
  EXPECT_FALSE(ended.reached) << "the board went away: a real port";
  EXPECT_EQ(pty.received(), "") << "the look goes by the socket, not the line";

  ASSERT_TRUE(far_end.start());
  const Seen restarted = openAndTry();
  far_end.end();
  EXPECT_TRUE(restarted.reached) << "the board started again";
  EXPECT_EQ(restarted.at_open, Switch::kUser) << "the same board, its switch where it was left";
}

// A link's board that is stopped (^Z, held in a debugger) is found at the
// open all the same: it listens, and the open asks it nothing.  Its switch,
// asked as a key asks it, is not known while it gives no answer; once it
// runs again it is.
TEST_F(WiredCom1, AStoppedLinkBoardIsFoundAtTheOpenAndItsSwitchIsUnknownTillItAnswers) {
  const std::string link = dir_ + "/com1";
  LinkPty pty(link);
  ASSERT_TRUE(pty.ok());
  ServedBoard far_end(controlSocketPath(link));
  ASSERT_TRUE(far_end.start());
  far_end.hold(true);
  Com1 com1 = makeCom1({link, "", ""}, clock_);
  using Switch = BoardControls::Switch;
  com1.serial->open("COM1: 9600,N,8,1,BIN");
  BoardControls* c = reachable(com1.controls.get());
  ASSERT_NE(c, nullptr) << "a stopped board is no real port";
  EXPECT_EQ(c->bootstrapSwitch(), Switch::kUnknown);
  far_end.hold(false);
  Switch seen = Switch::kUnknown;
  for (int tries = 0; tries < 100 && seen == Switch::kUnknown; ++tries) seen = c->bootstrapSwitch();
  EXPECT_EQ(seen, Switch::kBootstrap);
  com1.serial->close();
  far_end.end();
}

// F11 on a link's board moves its switch in one request, each way, and
// shows where the board says it went.  A board that answers late still
// moves it: the key shows nothing then, but the press is not lost.
TEST_F(WiredCom1, ALinksSwitchMovesInOneRequestThatALateAnswerDoesNotLose) {
  const std::string socket = dir_ + "/com1.ctl";
  ServedBoard far_end(socket);
  LinkControls link(socket);
  using Switch = BoardControls::Switch;
  for (const Switch to : {Switch::kUser, Switch::kBootstrap}) {
    ASSERT_TRUE(far_end.start());
    EXPECT_EQ(link.moveBootstrapSwitch(), to);
    far_end.end();
    EXPECT_EQ(far_end.board().config().bootstrap, to == Switch::kBootstrap);
  }

  ASSERT_TRUE(far_end.start());
  far_end.hold(true);
  EXPECT_EQ(link.moveBootstrapSwitch(), Switch::kUnknown) << "no answer in time";
  far_end.hold(false);
  // The request waited for the board, which acts on it once it runs.
  std::string seen;
  for (int tries = 0; tries < 100 && !seen.starts_with("switch=user"); ++tries) {
    ControlReply reply;
    std::string error;
    if (controlRequest(socket, "status", 10, reply, error)) seen = reply.text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  far_end.end();
  EXPECT_EQ(seen.substr(0, 11), "switch=user") << seen;
  EXPECT_FALSE(far_end.board().config().bootstrap);
}

}  // namespace
}  // namespace eepgm
