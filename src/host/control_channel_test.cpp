#include "host/control_channel.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "support/temp_folder.h"

namespace eepgm {
namespace {

namespace fs = std::filesystem;

// The answer to "big": enough of them fill any socket's buffer quickly.
constexpr std::size_t kBigAnswer = 64 * 1024;

class ControlChannel : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }

  /// Serves `server` on a thread of its own, as the board's loop does,
  /// answering every command with its own text in capitals.
  void serve(ControlServer& server) {
    running_ = true;
    thread_ = std::thread([this, &server] {
      while (running_) {
        std::vector<pollfd> fds;
        server.addPollFds(fds);
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        server.service(fds, [this](std::string_view command) -> ControlReply {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            commands_.emplace_back(command);
          }
          if (command == "fail") return {false, "refused on purpose"};
          if (command == "big") return {true, std::string(kBigAnswer, 'b')};
          std::string out(command);
          for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          return {true, out};
        });
      }
    });
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  /// A server at `path` of the fixture's own, served until the test ends.
  void serveAt(const std::string& path) {
    server_ = std::make_unique<ControlServer>(path);
    ASSERT_TRUE(server_->ok()) << server_->error();
    serve(*server_);
  }

  /// The commands the board was given.
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

  const test::TempFolder folder_{"eepgm-ctl"};
  const std::string dir_ = folder_.path();
  const std::string path_ = dir_ + "/com1.ctl";
  std::atomic<bool> running_{false};
  std::unique_ptr<ControlServer> server_;  // stopped before it goes
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> commands_;
};

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  return a;
}

/// A connection to the socket at `path`, as any client may make it; -1
/// when none can be made.
int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un a = addressOf(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// Everything the peer sends on `fd` until it closes (a blocking read).
std::string readAll(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

/// The board's answer to `bytes` sent on a connection of their own.  A board
/// that refuses a request before it is all sent answers and closes: the rest
/// of it is then not sent, however far the writes got by then.
std::string rawRequest(const std::string& path, const std::string& bytes) {
  const int fd = connectTo(path);
  if (fd < 0) return "no connection";
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  std::string answer = readAll(fd);
  ::close(fd);
  return answer;
}

TEST_F(ControlChannel, AnswersCommandsAndRefusalsOnASocketOfTheUsersOwn) {
  ControlServer server(path_);
  ASSERT_TRUE(server.ok()) << server.error();
  struct stat st;
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  serve(server);

  // A client that connects and sends nothing holds one place, no more.
  int idle = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un a = addressOf(path_);
  ASSERT_EQ(::connect(idle, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);

  ControlReply reply;
  std::string error;
  ASSERT_TRUE(controlRequest(path_, "switch user", 10, reply, error)) << error;
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, "SWITCH USER\n");
  ASSERT_TRUE(controlRequest(path_, "fail", 10, reply, error)) << error;
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text, "refused on purpose");
  ::close(idle);
  stop();
}

TEST_F(ControlChannel, ASocketLeftByAKilledBoardIsReplacedALiveOneIsNot) {
  {
    // What a killed board leaves: a socket file nobody listens on.
    int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un a = addressOf(path_);
    ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ::close(dead);
  }
  ControlServer first(path_);
  ASSERT_TRUE(first.ok()) << first.error();
  ControlServer second(path_);
  EXPECT_FALSE(second.ok());
  EXPECT_NE(second.error().find("another board answers"), std::string::npos) << second.error();
  EXPECT_TRUE(fs::exists(path_)) << "the live board's socket stays";
}

TEST_F(ControlChannel, AFileThatIsNoSocketIsLeftAlone) {
  std::ofstream(path_) << "mine";
  ControlServer server(path_);
  EXPECT_FALSE(server.ok());
  std::ifstream in(path_);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "mine");
}

TEST_F(ControlChannel, NoBoardIsAFailureOfTheRequestWithTheReason) {
  ControlReply reply;
  std::string error;
  EXPECT_FALSE(controlRequest(path_, "reset", 1, reply, error));
  EXPECT_NE(error.find("no board answers at " + path_), std::string::npos) << error;
}

TEST_F(ControlChannel, AClientFollowsNoSymbolicLinkToAnotherBoardsSocket) {
  // Another board's socket, and a link to it planted where the client
  // looks for the socket of the board it means.
  const std::string other = dir_ + "/other.ctl";
  ASSERT_NO_FATAL_FAILURE(serveAt(other));
  ASSERT_EQ(::symlink(other.c_str(), path_.c_str()), 0);

  ControlReply reply;
  std::string error;
  EXPECT_FALSE(controlRequest(path_, "reset", 10, reply, error));
  EXPECT_NE(error.find(path_ + " is a symbolic link"), std::string::npos) << error;
  ASSERT_TRUE(controlRequest(other, "status", 10, reply, error)) << error;
  EXPECT_EQ(commands(), std::vector<std::string>{"status"}) << "the other board had no reset";
}

TEST_F(ControlChannel, AnAnswerBeyondTheBoundIsRefused) {
  // A listener that answers any request with "ok" and 8 MB.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un a = addressOf(path_);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::thread talker([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    std::string chunk = "ok\n" + std::string(64 * 1024, 'x');
    for (int i = 0; i < 128; ++i) {
      if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
      chunk.assign(64 * 1024, 'x');
    }
    ::close(fd);
  });
  ControlReply reply;
  std::string error;
  EXPECT_FALSE(controlRequest(path_, "mem 0", 60, reply, error));
  EXPECT_NE(error.find("sent an answer longer than 1048576 bytes"), std::string::npos) << error;
  talker.join();
  ::close(listener);
}

TEST_F(ControlChannel, ARequestLineOverFourKilobytesIsRefusedWithOrWithoutItsNewline) {
  ASSERT_NO_FATAL_FAILURE(serveAt(path_));
  const std::string refused = "error: the request is too long\n";
  struct Case {
    std::string bytes;
    std::string answer;
  } cases[] = {
      {std::string(4096, 'a') + "\n", "ok\n" + std::string(4096, 'A') + "\n"},
      {std::string(4097, 'a') + "\n", refused},
      {std::string(4097, 'a'), refused},
      {std::string(100000, 'a') + "\n", refused},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rawRequest(path_, c.bytes), c.answer) << c.bytes.size() << " bytes";
  EXPECT_EQ(commands(), std::vector<std::string>{std::string(4096, 'a')});
}

TEST_F(ControlChannel, SilentClientsLoseTheirPlacesAndAResetGetsThrough) {
  ASSERT_NO_FATAL_FAILURE(serveAt(path_));
  std::vector<int> silent;
  for (std::size_t i = 0; i < ControlServer::kMaxClients; ++i) {
    silent.push_back(connectTo(path_));
    ASSERT_GE(silent.back(), 0);
  }
  ControlReply reply;
  std::string error;
  ASSERT_TRUE(controlRequest(path_, "reset", 10, reply, error)) << error;
  EXPECT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.text, "RESET\n");
  for (int fd : silent) {
    const timeval limit{10, 0};  // a board that keeps them would hang the test
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    EXPECT_EQ(readAll(fd), "error: no whole request came within a second\n");
    ::close(fd);
  }

  // eepgm's reset wait gives its press half a second; one that waited for
  // a place longer than that still reaches the board.
  silent.clear();
  for (std::size_t i = 0; i < ControlServer::kMaxClients; ++i) silent.push_back(connectTo(path_));
  controlRequest(path_, "reset", 0.5, reply, error);
  const std::vector<std::string> pressed = {"reset", "reset"};
  for (int i = 0; i < 1000 && commands() != pressed; ++i) ::usleep(10000);
  EXPECT_EQ(commands(), pressed);
  for (int fd : silent) ::close(fd);
}

/// What the board sends on a connection given `bytes` and then the
/// connection's end from our side (a session ends there).
std::string sessionBytes(const std::string& path, const std::string& bytes) {
  const int fd = connectTo(path);
  if (fd < 0) return "no connection";
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    return "not sent";
  ::shutdown(fd, SHUT_WR);
  std::string answer = readAll(fd);
  ::close(fd);
  return answer;
}

// On a session each answer ends in a line "."; an output line of a "."
// of its own is sent with another before it, which the client takes off.
TEST_F(ControlChannel, ASessionAnswersEachCommandUpToALineWithADot) {
  ASSERT_NO_FATAL_FAILURE(serveAt(path_));
  EXPECT_EQ(sessionBytes(path_, "session\nabc\nfail\n.\nevents sideways\nevents on\n"),
            "ok\n.\n"
            "ok\nABC\n.\n"
            "error: refused on purpose\n.\n"
            "ok\n..\n.\n"
            "error: events takes on, sci or off\n.\n"
            "ok\n.\n");
  EXPECT_EQ(rawRequest(path_, "events on\n"),
            "error: events come on a session (send session first)\n");

  ControlSession session;
  std::string error;
  ASSERT_TRUE(session.open(path_, 10, error)) << error;
  ControlReply reply;
  for (const std::string command : {"one", ".two", "fail", "three"}) {
    ASSERT_TRUE(session.request(command, 10, reply, error)) << error;
    if (command == "fail") {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.text, "refused on purpose");
    } else {
      EXPECT_TRUE(reply.ok);
      std::string upper = command;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(reply.text, upper + "\n");
    }
  }
  // The old one-command form is served beside the open session.
  ASSERT_TRUE(controlRequest(path_, "reset", 10, reply, error)) << error;
  EXPECT_EQ(reply.text, "RESET\n");
  EXPECT_EQ(commands(), (std::vector<std::string>{"abc", "fail", ".", "one", ".two", "fail",
                                                  "three", "reset"}));
}

// A board held up past a request's time: the session stays, and the late
// answer is dropped when it comes, so that the next command gets its own.
TEST_F(ControlChannel, ASessionGivesUpOnALateAnswerAndTheNextCommandGetsItsOwn) {
  ASSERT_NO_FATAL_FAILURE(serveAt(path_));
  ControlSession session;
  std::string error;
  ASSERT_TRUE(session.open(path_, 10, error)) << error;
  stop();  // the board is held: nothing is answered
  ControlReply reply;
  EXPECT_FALSE(session.request("late", 0.2, reply, error));
  EXPECT_NE(error.find("did not answer in time"), std::string::npos) << error;
  EXPECT_TRUE(session.isOpen());
  serve(*server_);
  ASSERT_TRUE(session.request("next", 10, reply, error)) << error;
  EXPECT_EQ(reply.text, "NEXT\n");
  ASSERT_TRUE(session.request("last", 10, reply, error)) << error;
  EXPECT_EQ(reply.text, "LAST\n");
  EXPECT_EQ(commands(), (std::vector<std::string>{"late", "next", "last"}));
}

// The look for a board at the port's open: one whose socket takes the
// connection is there, whether or not it answers; a socket nobody listens
// on, or none, is not.
TEST_F(ControlChannel, ABoardListensWhenItsSocketTakesTheConnection) {
  std::string error;
  EXPECT_FALSE(boardListens(path_, error));
  // A board that is stopped: it listens, and reads nothing.
  const int held = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un a = addressOf(path_);
  ASSERT_EQ(::bind(held, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(held, 1), 0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(boardListens(path_, error)) << i << ": " << error;
  ::close(held);
  // The socket a killed board left behind.
  EXPECT_FALSE(boardListens(path_, error));
  EXPECT_NE(error.find("no board answers"), std::string::npos) << error;
}

// A session that sends commands and never reads their answers is dropped
// once its queue passes the bound; the board answers others all the while.
TEST_F(ControlChannel, ASessionThatDoesNotReadIsDroppedAndTheBoardGoesOn) {
  ControlServer server(path_);
  ASSERT_TRUE(server.ok()) << server.error();
  std::mutex notices_mutex;
  std::vector<std::string> notices;
  server.setNotice([&](const std::string& what) {
    std::lock_guard<std::mutex> lock(notices_mutex);
    notices.push_back(what);
  });
  serve(server);
  const int fd = connectTo(path_);
  ASSERT_GE(fd, 0);
  std::string requests = "session\n";
  const std::size_t count = 2 * kMaxSessionQueue / kBigAnswer;
  for (std::size_t i = 0; i < count; ++i) requests += "big\n";
  ASSERT_EQ(::send(fd, requests.data(), requests.size(), 0), static_cast<ssize_t>(requests.size()));

  ControlReply reply;
  std::string error;
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard<std::mutex> lock(notices_mutex);
      if (!notices.empty()) break;
    }
    ::usleep(10000);
  }
  EXPECT_TRUE(controlRequest(path_, "reset", 10, reply, error)) << error;
  EXPECT_EQ(reply.text, "RESET\n");
  {
    std::lock_guard<std::mutex> lock(notices_mutex);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("a session that did not read what it was sent was dropped"))
        << notices[0];
  }
  // What it was sent before it was dropped ends: fewer answers than asked.
  const std::string got = readAll(fd);
  ::close(fd);
  EXPECT_LT(got.size(), count * kBigAnswer);
  stop();
}

// Sessions hold places of their own: with all of them taken another
// session is refused, and a one-command client (a Reset pressed, with the
// half second eepgm gives it) still gets through.
TEST_F(ControlChannel, WithEverySessionPlaceTakenAResetStillGetsThrough) {
  ASSERT_NO_FATAL_FAILURE(serveAt(path_));
  // (The vector moves the sessions as it grows: each keeps its connection.)
  std::vector<ControlSession> sessions;
  std::string error;
  for (std::size_t i = 0; i < ControlServer::kMaxSessions; ++i) {
    ControlSession session;
    ASSERT_TRUE(session.open(path_, 10, error)) << error;
    sessions.push_back(std::move(session));
  }
  ControlSession one_more;
  EXPECT_FALSE(one_more.open(path_, 10, error));
  EXPECT_EQ(error, "the board at " + path_ + " opened no session: every session place is taken (" +
                       std::to_string(ControlServer::kMaxSessions) + ")");
  ControlReply reply;
  ASSERT_TRUE(controlRequest(path_, "reset", 0.5, reply, error)) << error;
  EXPECT_EQ(reply.text, "RESET\n");
  ASSERT_TRUE(sessions.front().request("status", 10, reply, error)) << error;
  EXPECT_EQ(reply.text, "STATUS\n");
}

// The checks of the peer's user need a second user: the tests take an
// unused uid when they run as root, and are skipped otherwise.
uid_t unusedUid() {
  for (uid_t uid = 61000; uid < 65000; ++uid)
    if (::getpwuid(uid) == nullptr && ::getgrgid(uid) == nullptr) return uid;
  return 0;
}

/// Forks a child that becomes user `uid` and runs `body`, whose result is
/// the child's exit status.  Forked before any thread of the test starts.
pid_t asUser(uid_t uid, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();  // no pid to wait for or end
  if (pid != 0) return pid;
  ::alarm(30);  // a child that hangs ends all the same
  if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(100);
  ::_exit(body());
}

int exitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ControlChannel, TheBoardRefusesAPeerOfAnotherUser) {
  const uid_t other = ::geteuid() == 0 ? unusedUid() : 0;
  if (other == 0) GTEST_SKIP() << "needs root, to be another user";
  // The socket's own mode would refuse the other user before the board
  // looks: it is opened to everyone here, so that only the board's check
  // stands in the way.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  server_ = std::make_unique<ControlServer>(path_);
  ASSERT_TRUE(server_->ok()) << server_->error();
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  const pid_t child = asUser(other, [&] {
    ::close(answer[0]);
    const std::string got = rawRequest(path_, "reset\n");
    return ::write(answer[1], got.data(), got.size()) == static_cast<ssize_t>(got.size()) ? 0 : 1;
  });
  ::close(answer[1]);
  serve(*server_);
  const std::string got = readAll(answer[0]);
  ::close(answer[0]);
  EXPECT_EQ(exitStatus(child), 0);
  EXPECT_EQ(got, "error: this board belongs to another user\n");
  EXPECT_TRUE(commands().empty()) << "the other user's command reached the board";
}

TEST_F(ControlChannel, AClientRefusesABoardOfAnotherUserBehindItsOwnSocket) {
  const uid_t other = ::geteuid() == 0 ? unusedUid() : 0;
  if (other == 0) GTEST_SKIP() << "needs root, to be another user";
  // Another user listens on a socket that bears this user's name, as when
  // the socket was swapped between the client's look and its connection.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = asUser(other, [&] {
    ::close(ready[0]);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un a = addressOf(path_);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0)
      return 1;
    ::close(ready[1]);
    for (;;) {
      const int fd = ::accept(listener, nullptr, nullptr);
      ::send(fd, "ok\n", 3, MSG_NOSIGNAL);
      ::close(fd);
    }
  });
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 0) << "the other user's board did not start";
  ::close(ready[0]);
  ASSERT_EQ(::chown(path_.c_str(), ::geteuid(), ::getegid()), 0);
  ControlReply reply;
  std::string error;
  EXPECT_FALSE(controlRequest(path_, "reset", 10, reply, error));
  EXPECT_EQ(error, "the board at " + path_ + " runs as another user");
  ::kill(child, SIGKILL);
  exitStatus(child);
}

TEST(ControlSocketPath, BesideTheLinkOrAShortStableNameWhenTooLong) {
  EXPECT_EQ(controlSocketPath("/tmp/com1"), "/tmp/com1.ctl");
  const std::string deep = "/tmp/" + std::string(120, 'x') + "/com1";
  const std::string path = controlSocketPath(deep);
  EXPECT_LT(path.size(), sizeof(sockaddr_un{}.sun_path));
  EXPECT_TRUE(path.ends_with(".ctl")) << path;
  EXPECT_EQ(path, controlSocketPath(deep)) << "both sides find the same name";
  EXPECT_NE(path, controlSocketPath(deep + "2"));
  // A relative link is the board's wherever the client is started: the
  // name is made from the path the current folder gives it.
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(controlSocketPath("com1"), controlSocketPath(cwd + "/com1"));
  EXPECT_EQ(absoluteFromCwd("a/b"), cwd + "/a/b");
  EXPECT_EQ(absoluteFromCwd("/a/b"), "/a/b");
}

}  // namespace
}  // namespace eepgm
