// The real waiter over a real port: a pty whose master the test holds as the
// chip's end of the line.  No figure of time is asserted: a wait that must
// return is given a minute, and a wait that must not return early has a
// short deadline that it must reach.

#include "host/waiter_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "host/clock_posix.h"
#include "host/keyboard_tty.h"
#include "host/serial_posix.h"
#include "host/signals_posix.h"
#include "platform/presenter.h"

namespace eepgm {
namespace {

class CountingDisplay : public Display {
 public:
  void present(const Screen&) override { ++presents; }
  void bell() override {}
  void suspend() override {}
  void resume(const Screen&) override {}
  int presents = 0;
};

// Bytes left unread are looked at again only after an hour here, so that a
// wait that wrongly leaves the port out never returns in the test's time.
constexpr double kHour = 3600;

/// A waiter on a pty, with a keyboard on a pipe that the test never writes.
class WaiterOnPty : public ::testing::Test {
 protected:
  WaiterOnPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    slave_ = ptsname(master_);
    if (::pipe(keys_) != 0) std::abort();
    serial_ = std::make_unique<PosixSerial>(slave_);
    serial_->open("COM1: 9600,N,8,1,CS,DS,CD,BIN");
    keyboard_ = std::make_unique<TtyKeyboard>(keys_[0], clock_, presenter_, display_, signals_);
    waiter_ =
        std::make_unique<PosixWaiter>(presenter_, *keyboard_, *serial_, clock_, signals_, kHour);
  }
  ~WaiterOnPty() override {
    waiter_.reset();
    serial_.reset();
    ::close(master_);
    ::close(keys_[0]);
    ::close(keys_[1]);
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The pty delivers in the background: the bytes are waiting once a
    // poll of the slave says so.
    pollfd p{serial_->pollFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60'000), 1);
  }

  /// Waits with `deadline` in a thread of its own; false when the wait has
  /// not returned within a minute.
  bool waitReturns(double deadline) {
    auto done = std::async(std::launch::async, [&] { waiter_->wait(deadline); });
    if (done.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return true;
    // A key ends the stuck wait, so that the test can go on to fail.
    [[maybe_unused]] ssize_t n = ::write(keys_[1], "k", 1);
    done.wait();
    return false;
  }

  MonotonicClock clock_;
  Screen screen_;
  CountingDisplay display_;
  Presenter presenter_{screen_, display_, clock_};
  Signals signals_;
  int master_ = -1;
  int keys_[2] = {-1, -1};
  std::string slave_;
  std::unique_ptr<PosixSerial> serial_;
  std::unique_ptr<TtyKeyboard> keyboard_;
  std::unique_ptr<PosixWaiter> waiter_;
};

TEST_F(WaiterOnPty, EveryNewByteEndsTheWaitThoughEachFindsOneByte) {
  // An echo a request: each wait finds one byte, which the caller then
  // reads, and the count of bytes waiting is 1 at every wait.
  for (char c : std::string("abcdefgh")) {
    send(std::string(1, c));
    ASSERT_TRUE(waitReturns(kNever)) << "the wait for '" << c << "' did not end";
    ASSERT_EQ(serial_->read(1), std::string(1, c));
  }
}

// Another part's descriptor (the built-in board's control channel): ready,
// it ends a wait that would otherwise last for ever and is handed back to
// be served; not ready, it keeps no wait from its deadline.
TEST_F(WaiterOnPty, AClientsReadyDescriptorEndsTheWaitAndIsServed) {
  struct PipeClient : PollClient {
    int fds[2] = {-1, -1};
    int served = 0;
    void addPollFds(std::vector<pollfd>& out) override { out.push_back({fds[0], POLLIN, 0}); }
    void service(const std::vector<pollfd>& ready) override {
      for (const pollfd& p : ready) {
        if (p.fd != fds[0] || !(p.revents & POLLIN)) continue;
        char c;
        if (::read(fds[0], &c, 1) == 1) ++served;
      }
    }
  } client;
  ASSERT_EQ(::pipe(client.fds), 0);
  waiter_->setPollClient(&client);
  const double deadline = clock_.now() + 0.2;
  ASSERT_TRUE(waitReturns(deadline));
  EXPECT_GE(clock_.now(), deadline);
  EXPECT_EQ(client.served, 0);
  ASSERT_EQ(::write(client.fds[1], "c", 1), 1);
  ASSERT_TRUE(waitReturns(kNever)) << "the client's descriptor did not end the wait";
  EXPECT_EQ(client.served, 1);
  waiter_->setPollClient(nullptr);
  ::close(client.fds[0]);
  ::close(client.fds[1]);
}

// A prompt that waits for a key while the chip sends, and never asks the
// port how many bytes wait: the bytes the device holds end one wait, not
// every wait after it (which would spin a core until the key).
TEST_F(WaiterOnPty, BytesThePromptNeverLooksAtEndOneWaitOnly) {
  send("abc");
  const double deadline = clock_.now() + 0.3;
  int waits = 0;
  while (clock_.now() < deadline && waits < 1000) {
    ASSERT_TRUE(waitReturns(deadline));
    ++waits;
  }
  EXPECT_LE(waits, 3) << "waits that ended before their deadline";
  EXPECT_EQ(serial_->read(8), "abc") << "the bytes are kept for the reader";
}

// A wait that ended for the port or its deadline found no key, and the
// keyboard's next look may skip its descriptor; a key typed then is not
// lost: the next wait ends at once and the look after it has the key.
TEST_F(WaiterOnPty, AKeyTypedAfterAQuietWaitEndsTheNextWait) {
  ASSERT_TRUE(waitReturns(clock_.now() + 0.05));
  ASSERT_EQ(::write(keys_[1], "k", 1), 1);
  std::string got = keyboard_->poll();
  if (got.empty()) {
    ASSERT_TRUE(waitReturns(kNever)) << "the key did not end the wait";
    got = keyboard_->poll();
  }
  EXPECT_EQ(got, "k");
}

TEST_F(WaiterOnPty, BytesLeftUnreadDoNotEndTheNextWait) {
  send("x");
  ASSERT_TRUE(waitReturns(kNever));
  ASSERT_EQ(serial_->waiting(), 1u);
  // The caller waits for a key only and leaves the byte: the next wait
  // lasts until its deadline.
  const double deadline = clock_.now() + 0.2;
  ASSERT_TRUE(waitReturns(deadline));
  EXPECT_GE(clock_.now(), deadline);
  // Once the caller reads, what waits is its to see again.
  send("y");
  ASSERT_EQ(serial_->read(1), "x");
  ASSERT_TRUE(waitReturns(kNever));
  EXPECT_EQ(serial_->read(8), "y");
}

}  // namespace
}  // namespace eepgm

namespace eepgm {
namespace {

TEST_F(WaiterOnPty, TheScreenIsPresentedOnTheFrameClockNotAtEveryWait) {
  // A burn's pattern: the screen changes, a byte comes, the wait ends.
  const double start = clock_.now();
  constexpr int kWaits = 200;
  for (int i = 0; i < kWaits; ++i) {
    screen_.locate(1, 1);
    screen_.print(std::to_string(i));
    send("e");
    ASSERT_TRUE(waitReturns(kNever));
    ASSERT_EQ(serial_->read(1), "e");
  }
  const double frames = (clock_.now() - start) / kFrameSeconds;
  EXPECT_LE(display_.presents, frames + 2) << "over " << clock_.now() - start << " s";
  // Before a wait for a key alone the screen is presented at once.
  serial_->close();
  screen_.print("Press a key");
  const int before = display_.presents;
  ASSERT_TRUE(waitReturns(clock_.now() + 0.01));
  EXPECT_EQ(display_.presents, before + 1);
}

// A prompt on an open port (the dump's pause, an idle terminal) polls the
// keyboard, which presents its screen, and waits: with nothing more to show
// the wait blocks once, until its own deadline, and does not wake at every
// frame.  A change is still presented by the frame after it.
TEST_F(WaiterOnPty, AWaitWithNothingToShowWakesOnlyForItsDeadline) {
  screen_.print("Press any key to continue");
  ASSERT_EQ(keyboard_->poll(), "");
  ASSERT_EQ(display_.presents, 1);
  const double deadline = clock_.now() + 0.5;
  int waits = 0;
  while (clock_.now() < deadline && waits < 1000) {
    ASSERT_TRUE(waitReturns(deadline));
    ++waits;
    ASSERT_EQ(keyboard_->poll(), "");
  }
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(waiter_->blocks(), 1u);
  EXPECT_EQ(display_.presents, 1);

  // Just after a frame, a change waits for the next: the wait ends then,
  // long before its deadline, and the frame goes out.  (A wait that starts
  // only after the frame's time presents at once and lasts to its deadline.)
  screen_.print("1");
  ASSERT_EQ(keyboard_->poll(), "");
  const int before = display_.presents;
  screen_.print("2");
  const double later = clock_.now() + 10;
  ASSERT_TRUE(waitReturns(later));
  if (display_.presents == before) {
    EXPECT_LT(clock_.now(), later) << "the frame did not end the wait";
    ASSERT_EQ(keyboard_->poll(), "");
  }
  EXPECT_EQ(display_.presents, before + 1);
}

}  // namespace
}  // namespace eepgm
