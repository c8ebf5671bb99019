#pragma once
// The batch programmer's tests: build/eepgm-batch run as a child process
// against standalone boards (build/eepgm-board) on their ptys, or against a
// pty the test holds itself, with files in a folder of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/byte_text.h"
#include "support/temp_folder.h"

namespace batch_test {

using eepgm::readText;

inline double monotonic() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

/// An S1 record of `data` at `address`, its checksum right.
inline std::string s1(unsigned address, const std::vector<unsigned>& data) {
  unsigned count = static_cast<unsigned>(data.size()) + 3;
  unsigned sum = count + (address >> 8) + (address & 0xFF);
  char buf[24];
  std::snprintf(buf, sizeof buf, "S1%02X%04X", count, address);
  std::string rec = buf;
  for (unsigned v : data) {
    std::snprintf(buf, sizeof buf, "%02X", v);
    rec += buf;
    sum += v;
  }
  std::snprintf(buf, sizeof buf, "%02X", ~sum & 0xFF);
  return rec + buf + "\n";
}

/// A child process with its output in files.
class Child {
 public:
  /// Starts `exe` with `args`; standard input from `input` (a file, or
  /// /dev/null when empty), output to `out` and `err`.
  void start(const std::string& exe, const std::vector<std::string>& args, const std::string& out,
             const std::string& err, const std::string& input = "",
             const std::vector<std::string>& env = {}) {
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
      ::dup2(in, 0);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
      for (const std::string& v : env) ::putenv(const_cast<char*>(v.c_str()));
      std::vector<std::string> all{exe};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
  }
  /// Waits up to `seconds` for the end; its exit status, or -1 when it
  /// was still running (it is then killed).
  int wait(double seconds = 120) {
    if (pid_ <= 0) return -1;
    const double end = monotonic() + seconds;
    int status = 0;
    for (;;) {
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (monotonic() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      ::usleep(10'000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  /// Waits up to `seconds` until the child holds the file at `path` open.
  bool awaitOpen(const std::string& path, double seconds = 60) {
    const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
    const double end = monotonic() + seconds;
    while (pid_ > 0 && monotonic() < end) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
        std::error_code link_ec;
        if (std::filesystem::read_symlink(e.path(), link_ec) == path) return true;
      }
      ::usleep(1'000);
    }
    return false;
  }
  bool running() const { return pid_ > 0; }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

/// Waits up to `seconds` until the file at `path` holds `text`.
inline bool awaitText(const std::string& path, const std::string& text, double seconds = 60) {
  const double end = monotonic() + seconds;
  while (monotonic() < end) {
    if (readText(path).find(text) != std::string::npos) return true;
    ::usleep(10'000);
  }
  return false;
}

/// A pty the test holds both ends of: the chip's end (the master) is the
/// test's, so whatever a program writes to the slave stays for the test to
/// read; the slave, held open and raw, keeps it so between the program's
/// opens.  It has no modem lines, as no pty has.
class HeldPty {
 public:
  HeldPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    path_ = ::ptsname(master_);
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t;
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
  }
  ~HeldPty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  HeldPty(const HeldPty&) = delete;
  HeldPty& operator=(const HeldPty&) = delete;
  const std::string& path() const { return path_; }
  bool ok() const { return slave_ >= 0; }
  /// Sends `bytes` from the chip's end.
  void send(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }
  /// What reached the chip's end so far.
  std::string received() {
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<std::size_t>(n));
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

/// A folder of the test's own, the programs, and the boards it started.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    batch_ = EEPGM_BUILD_DIR "/eepgm-batch";
    board_ = EEPGM_BUILD_DIR "/eepgm-board";
    if (::access(batch_.c_str(), X_OK) != 0 || ::access(board_.c_str(), X_OK) != 0)
      GTEST_SKIP() << "eepgm-batch or eepgm-board is not built";
    folder_ = std::make_unique<eepgm::test::TempFolder>("eepgm-batch");
    dir_ = folder_->path();
  }
  void TearDown() override {
    boards_.clear();
    folder_.reset();
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  /// Starts a standalone board named `name` with `words`: its link is
  /// path(name), its EEPROM path(name + ".bin").  Returns the link.
  std::string startBoard(const std::string& name, std::vector<std::string> words = {}) {
    words.insert(words.begin(), {"--link", path(name), "--eeprom=" + path(name + ".bin")});
    auto child = std::make_unique<Child>();
    child->start(board_, words, path(name + ".out"), path(name + ".err"));
    EXPECT_TRUE(awaitText(path(name + ".out"), "\n", 30)) << "the board printed no path";
    boards_.push_back(std::move(child));
    return path(name);
  }
  Child& board(std::size_t i) { return *boards_[i]; }

  /// The byte the board's EEPROM file holds at `address`.
  int eepromByte(const std::string& name, unsigned address) {
    const std::string image = readText(path(name + ".bin"));
    if (image.size() != 0x2000u) return -1;
    return static_cast<unsigned char>(image[address]);
  }

  /// eepgm-batch's command line for `args`: a command that names no echo
  /// time-out runs with a generous one, since the boards here answer over
  /// ptys on a machine that may be loaded, where the chip's 0.1 s is no
  /// promise.  The port listing talks to no board and takes none.
  static std::vector<std::string> commandLine(std::vector<std::string> args) {
    if (args.empty() || args[0] == "--help" || args[0] == "ports") return args;
    for (const std::string& a : args)
      if (a == "--echo-timeout") return args;
    args.insert(args.end(), {"--echo-timeout", "30"});
    return args;
  }

  struct Result {
    int status;
    std::string out, err;
  };
  /// Runs eepgm-batch to its end.
  Result batch(const std::vector<std::string>& args, const std::string& input = "",
               const std::vector<std::string>& env = {}) {
    Child c;
    c.start(batch_, commandLine(args), path("batch.out"), path("batch.err"), input, env);
    const int status = c.wait();
    return {status, readText(path("batch.out")), readText(path("batch.err"))};
  }

  std::unique_ptr<eepgm::test::TempFolder> folder_;
  std::string batch_, board_, dir_;
  std::vector<std::unique_ptr<Child>> boards_;
};

/// True when `text` holds `part`; for EXPECT_PRED2, which shows both.
inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

/// The lines of `text`.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace batch_test
