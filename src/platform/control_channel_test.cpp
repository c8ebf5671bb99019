/*
 * Exercises the control channel over real Unix sockets in a temporary folder. The fixture runs a
 * server's poll loop on a second thread, so that the blocking controlRequest can be called from
 * the test itself. Other tests only construct servers over a dead socket, a live one or a plain
 * file, or compare computed paths, and need no thread.
 */
#include "platform/control_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace eepgm {
namespace {

namespace fs = std::filesystem;

class ControlChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters, so this has to be a modifiable array.
    char pattern[] = "/tmp/eepgm-ctl.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/com1.ctl";
  }
  void TearDown() override {
    stop();
    fs::remove_all(dir_);
  }

  /// Serves `server` on a thread of its own, as the board's loop does,
  /// answering every command with its own text in capitals.
  void serve(ControlServer& server) {
    // Set before the thread starts, or its loop could end at once. The thread holds a reference to
    // server, which must outlive it.
    running_ = true;
    thread_ = std::thread([this, &server] {
      while (running_) {
        std::vector<pollfd> fds;
        server.addPollFds(fds);
        // The 20 ms limit lets the loop notice that running_ was cleared even when no client
        // comes.
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        server.service(fds, [](std::string_view command) -> ControlReply {
          if (command == "fail") return {false, "refused on purpose"};
          std::string out(command);
          for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          return {true, out};
        });
      }
    });
  }
  void stop() {
    running_ = false;
    // The joinable test allows a second call, as when a test stops the thread and TearDown does so
    // again.
    if (thread_.joinable()) thread_.join();
  }

  std::string dir_;
  std::string path_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The length is not checked: the fixture's paths have 30 characters, and the cleared structure
  // supplies the terminating zero.
  std::memcpy(a.sun_path, path.data(), path.size());
  return a;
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
  // The handler returns no newline; formatReply adds it to the output of a success.
  EXPECT_EQ(reply.text, "SWITCH USER\n");
  ASSERT_TRUE(controlRequest(path_, "fail", 10, reply, error)) << error;
  EXPECT_FALSE(reply.ok);
  // A refusal's reason comes back without its newline, since it is cut from the first line.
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
  // Nothing services the first server here. The system completes a connection to a listening
  // socket by itself, so the probe still finds it alive.
  ControlServer second(path_);
  EXPECT_FALSE(second.ok());
  EXPECT_NE(second.error().find("another board answers"), std::string::npos) << second.error();
  EXPECT_TRUE(fs::exists(path_)) << "the live board's socket stays";
}

TEST_F(ControlChannel, AFileThatIsNoSocketIsLeftAlone) {
  std::ofstream(path_) << "mine";
  ControlServer server(path_);
  // The bind finds the name in use, and the file type check stops the constructor before it can
  // probe or remove anything.
  EXPECT_FALSE(server.ok());
  std::ifstream in(path_);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "mine");
}

TEST_F(ControlChannel, NoBoardIsAFailureOfTheRequestWithTheReason) {
  ControlReply reply;
  std::string error;
  // With no file at the path the connection fails at once, so the timeout of one second is not
  // used up.
  EXPECT_FALSE(controlRequest(path_, "reset", 1, reply, error));
  EXPECT_NE(error.find("no board answers at " + path_), std::string::npos) << error;
}

TEST(ControlSocketPath, BesideTheLinkOrAShortStableNameWhenTooLong) {
  EXPECT_EQ(controlSocketPath("/tmp/com1"), "/tmp/com1.ctl");
  // This link has 130 characters, 134 with the suffix, which is more than a socket address holds.
  const std::string deep = "/tmp/" + std::string(120, 'x') + "/com1";
  const std::string path = controlSocketPath(deep);
  EXPECT_LT(path.size(), sizeof(sockaddr_un{}.sun_path));
  EXPECT_TRUE(path.ends_with(".ctl")) << path;
  EXPECT_EQ(path, controlSocketPath(deep)) << "both sides find the same name";
  // The links differ only in their last character, so the hash has to cover the whole text.
  EXPECT_NE(path, controlSocketPath(deep + "2"));
}

}  // namespace
}  // namespace eepgm
