// The termios port on a pty that the test makes: the test holds the master
// as the far end of the line.  A pty keeps raw mode, the rate, reads and
// writes; it drops parity and data bits and has no modem lines, so those are
// not tested here (README: attaching a real board).

#include "host/serial_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/errors.h"

namespace eepgm {
namespace {

constexpr const char* kBootSpec = "COM1: 9600,N,8,1,CS,DS,CD,BIN";

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// A pty pair: the test holds the master; the slave is the device under test.
class Pty {
 public:
  /// `raw`: as the standalone board does, the slave is put in raw mode
  /// from the start, so that bytes sent before anyone opens it are not
  /// echoed or edited.  Otherwise it keeps a new pty's cooked settings.
  explicit Pty(bool raw = true) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    slave_ = ptsname(master_);
    if (!raw) return;
    int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    ::close(fd);
  }
  ~Pty() { closeMaster(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& slave() const { return slave_; }
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t r = ::write(master_, bytes.data(), bytes.size());
      ASSERT_GT(r, 0);
      bytes.remove_prefix(static_cast<std::size_t>(r));
    }
  }
  /// Waits (generously) until the slave's input holds `n` bytes sent from
  /// the master, looking through a descriptor of its own.
  bool awaitQueued(int n) {
    const int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    int queued = 0;
    for (const double end = now() + 30; now() < end; poll(nullptr, 0, 5))
      if (::ioctl(fd, FIONREAD, &queued) == 0 && queued >= n) break;
    ::close(fd);
    return queued >= n;
  }
  /// Reads from the master until `n` bytes have come or `limit` seconds
  /// have passed.
  std::string receive(std::size_t n, double limit = 30.0) {
    std::string got;
    const double end = now() + limit;
    while (got.size() < n && now() < end) {
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 20) <= 0) continue;
      char buf[512];
      ssize_t r = ::read(master_, buf, sizeof buf);
      if (r > 0) got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

/// Waits (generously) until the port has `n` bytes waiting; returns what it
/// has then.
std::size_t awaitBytes(Serial& port, std::size_t n) {
  const double end = now() + 30.0;
  std::size_t w = port.waiting();
  while (w < n && now() < end) {
    // As a waiter does: the port is told what the poll found.
    pollfd pfd{port.pollFd(), POLLIN, 0};
    if (poll(&pfd, 1, 20) > 0) port.pollResult(pfd.revents);
    w = port.waiting();
  }
  return w;
}

std::string allByteValues() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

TEST(SerialPosix, EveryByteValuePassesUnchangedBothWays) {
  Pty pty(/*raw=*/false);  // the port itself must undo echo, CR/LF and XON/XOFF
  PosixSerial port(pty.slave());
  port.open(kBootSpec);
  ASSERT_TRUE(port.isOpen());
  EXPECT_GE(port.pollFd(), 0);
  EXPECT_EQ(port.describe(), pty.slave());

  // CR, LF, XON ($11), XOFF ($13), ^C, ^D, DEL and $FF among them.
  // A marker byte after them: a byte added on the way would come first.
  const std::string all = allByteValues();
  port.write(all);
  port.write("M");
  EXPECT_EQ(pty.receive(all.size() + 1, 30), all + "M") << "bytes added on the way out";

  pty.send(all);
  ASSERT_EQ(awaitBytes(port, all.size()), all.size());
  EXPECT_EQ(port.read(all.size()), all);
  EXPECT_EQ(port.waiting(), 0u);
  // An echo of what came in would be there before the marker.
  port.write("M");
  EXPECT_EQ(pty.receive(1, 30), "M") << "received bytes echoed";
}

TEST(SerialPosix, ReadTakesOnlyWhatIsThereAndAQuietLineIsNoFailure) {
  Pty pty;
  PosixSerial port(pty.slave());
  port.open(kBootSpec);

  // Nothing comes: no error, nothing waiting, reads give nothing and return
  // (one that waited for bytes would wait for ever on this quiet line; the
  // limit is for a loaded machine only).
  EXPECT_EQ(port.waiting(), 0u);
  const double t = now();
  EXPECT_EQ(port.read(10), "");
  EXPECT_LT(now() - t, 5.0);

  pty.send(std::string_view("\x08\x00\x3A", 3));
  ASSERT_EQ(awaitBytes(port, 3), 3u);
  EXPECT_EQ(port.read(2), std::string("\x08\x00", 2));
  EXPECT_EQ(port.waiting(), 1u);
  EXPECT_EQ(port.read(10), "\x3A");
  EXPECT_EQ(port.waiting(), 0u);
  EXPECT_EQ(port.read(10), "");
  EXPECT_EQ(port.read(0), "");
}

TEST(SerialPosix, InputFromBeforeTheOpenIsThrownAway) {
  Pty pty;
  pty.send("stale bytes");
  ASSERT_TRUE(pty.awaitQueued(11)) << "the pty never handed them to the slave";
  PosixSerial port(pty.slave());
  port.open(kBootSpec);
  EXPECT_EQ(port.waiting(), 0u);
  // The first byte read is the one sent after the open.
  pty.send("\x5A");
  ASSERT_EQ(awaitBytes(port, 1), 1u);
  EXPECT_EQ(port.read(5), "\x5A");
}

/// The read system calls this process has made so far (/proc/self/io
/// counts those that fail too), or -1 where the host does not tell.
long readCalls() {
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* at = std::strstr(text, "syscr: ");
  return at != nullptr ? std::atol(at + 7) : -1;
}

/// The reads of devices that `f` makes: the calls counted over it, less the
/// read of the count itself.
template <typename F>
long readsIn(F f) {
  const long before = readCalls();
  f();
  return readCalls() - before - 1;
}

TEST(SerialPosix, TheDeviceIsReadOnlyWhenItMayHoldSomething) {
  if (readCalls() < 0 || readsIn([] {}) != 0) GTEST_SKIP() << "the host counts no reads";
  Pty pty;
  PosixSerial port(pty.slave());
  port.open(kBootSpec);
  EXPECT_EQ(readsIn([&] { EXPECT_EQ(port.waiting(), 0u); }), 1) << "the first look after the open";
  // An exchange as the echo wait makes it: the request, then nothing can
  // be there until a poll says so.
  for (char echo : std::string("\x3A\x3B")) {
    port.write(std::string_view("\x08\x00\x3A", 3));
    ASSERT_EQ(pty.receive(3).size(), 3u);
    EXPECT_EQ(readsIn([&] { EXPECT_EQ(port.waiting(), 0u); }), 0) << "a read right after the write";
    pty.send(std::string(1, echo));
    pollfd pfd{port.pollFd(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 60'000), 1);
    port.pollResult(pfd.revents);
    // One read takes the echo; what is held answers every look after it.
    EXPECT_EQ(readsIn([&] {
                EXPECT_EQ(port.waiting(), 1u);
                EXPECT_EQ(port.waiting(), 1u);
                EXPECT_EQ(port.read(1), std::string(1, echo));
                EXPECT_EQ(port.waiting(), 0u);
                EXPECT_EQ(port.read(1), "");
              }),
              1);
  }
  // Bytes held that a waiter found may have been left out of its poll: the
  // next look goes to the device, and finds what came since.
  pty.send("ab");
  ASSERT_EQ(awaitBytes(port, 2), 2u);
  pty.send("c");
  pollfd pfd{port.pollFd(), POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 60'000), 1);
  EXPECT_EQ(port.buffered(), 2u);
  EXPECT_EQ(port.waiting(), 3u);
  EXPECT_EQ(port.read(8), "abc");
}

TEST(SerialPosix, AnotherOpenOfTheSameDeviceIsRefusedUntilClosed) {
  Pty pty;
  PosixSerial first(pty.slave());
  first.open(kBootSpec);
  PosixSerial second(pty.slave());
  try {
    second.open(kBootSpec);
    FAIL() << "second open succeeded";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), dos::kDeviceUnavailable);
    EXPECT_NE(e.reason().find(pty.slave()), std::string::npos) << e.reason();
    EXPECT_NE(e.reason().find("in use by another program"), std::string::npos) << e.reason();
  }
  EXPECT_FALSE(second.isOpen());
  // The first is undisturbed, and once it lets go the device is free.
  first.write("A");
  EXPECT_EQ(pty.receive(1), "A");
  first.close();
  second.open(kBootSpec);
  EXPECT_TRUE(second.isOpen());
}

TEST(SerialPosix, OpenRefusesWhatItCannotUse) {
  Pty pty;
  const std::string regular = testing::TempDir() + "/serial_posix_not_a_tty";
  std::fclose(std::fopen(regular.c_str(), "w"));
  struct Case {
    std::string device, spec;
    int error;
    std::string reason_part;
  } cases[] = {
      {"/dev/no-such-serial-port", kBootSpec, 68, "/dev/no-such-serial-port"},
      {regular, kBootSpec, 68, "not a serial device"},
      {pty.slave(), "COM1: 1200,CS,DS,CD,BIN", 64, "parity"},
      {pty.slave(), "COM2: 9600,N,8,1", 68, "COM2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device + " " + c.spec);
    PosixSerial port(c.device);
    try {
      port.open(c.spec);
      ADD_FAILURE() << "opened";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), c.error);
      EXPECT_NE(e.reason().find(c.reason_part), std::string::npos) << e.reason();
    }
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.pollFd(), -1);
  }
  std::filesystem::remove(regular);

  // Calls on a port that is not open, and a second open.
  PosixSerial port(pty.slave());
  for (auto call : {+[](Serial& s) { s.waiting(); }, +[](Serial& s) { s.read(1); },
                    +[](Serial& s) { s.write("x"); }}) {
    try {
      call(port);
      ADD_FAILURE() << "worked while closed";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), dos::kBadFileNameOrNumber);
    }
  }
  port.open(kBootSpec);
  try {
    port.open(kBootSpec);
    ADD_FAILURE() << "opened twice";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), dos::kFileAlreadyOpen);
  }
  EXPECT_TRUE(port.isOpen());
}

/// The settings a test compares: flags, control characters and rates.
std::string settingsOf(const termios& t) {
  char text[128];
  std::snprintf(text, sizeof text, "i%o o%o c%o l%o in%u out%u cc", t.c_iflag, t.c_oflag, t.c_cflag,
                t.c_lflag, static_cast<unsigned>(cfgetispeed(&t)),
                static_cast<unsigned>(cfgetospeed(&t)));
  std::string s = text;
  for (cc_t c : t.c_cc) s += " " + std::to_string(c);
  return s;
}

TEST(SerialPosix, RawWhileOpenAndTheOldSettingsBackAfterClose) {
  Pty pty;
  // A watcher on the slave, opened before the port, sees its settings.
  const int watch = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watch, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(watch, &before), 0);
  before.c_iflag |= ICRNL | IXON | IXOFF;
  before.c_oflag |= OPOST | ONLCR;
  before.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  before.c_cc[VMIN] = 1;
  before.c_cc[VTIME] = 5;
  cfsetispeed(&before, B38400);
  cfsetospeed(&before, B38400);
  ASSERT_EQ(tcsetattr(watch, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(watch, &before), 0);

  for (bool by_destructor : {false, true}) {
    SCOPED_TRACE(by_destructor ? "destructor" : "close");
    {
      PosixSerial port(pty.slave());
      port.open("COM1: 9600,E,7,1,CS,DS,CD,BIN");
      termios during{};
      ASSERT_EQ(tcgetattr(watch, &during), 0);
      EXPECT_EQ(during.c_iflag & (ICRNL | IXON | IXOFF | IXANY | INLCR | IGNCR | ISTRIP), 0u);
      EXPECT_EQ(during.c_oflag & OPOST, 0u);
      EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
      EXPECT_EQ(during.c_cflag & CRTSCTS, 0u);
      EXPECT_NE(during.c_cflag & CLOCAL, 0u);
      EXPECT_NE(during.c_cflag & CREAD, 0u);
      EXPECT_EQ(during.c_cc[VMIN], 1);
      EXPECT_EQ(during.c_cc[VTIME], 0);
      EXPECT_EQ(cfgetospeed(&during), B9600);
      EXPECT_EQ(cfgetispeed(&during), B9600);
      if (!by_destructor) port.close();
    }
    termios after{};
    ASSERT_EQ(tcgetattr(watch, &after), 0);
    EXPECT_EQ(settingsOf(after), settingsOf(before));
  }
  ::close(watch);
}

// With a reset line HUPCL is clear while the port is open and stays clear
// after it closes, so that the last close does not drop DTR and reset the
// board; without one the port's HUPCL is left as found.  (A pty has no
// modem lines: the open goes on without them.)
TEST(SerialPosix, AResetLineClearsHupclForTheOpenAndTheClose) {
  Pty pty;
  const int watch = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watch, 0);
  for (const ResetMethod method : {ResetMethod{}, ResetMethod{ResetMethod::Line::kDtr, true, 50}}) {
    const bool line = method.line != ResetMethod::Line::kNone;
    SCOPED_TRACE(line ? "!dtr:50" : "none");
    termios t{};
    ASSERT_EQ(tcgetattr(watch, &t), 0);
    t.c_cflag |= HUPCL;
    ASSERT_EQ(tcsetattr(watch, TCSANOW, &t), 0);
    PosixSerial port(pty.slave(), 3.0, method);
    port.open(kBootSpec);
    ASSERT_EQ(tcgetattr(watch, &t), 0);
    EXPECT_EQ((t.c_cflag & HUPCL) != 0, !line) << "while open";
    std::string why;
    EXPECT_EQ(port.setLines(ModemLines::kDtr, true, why), ModemLines::Result::kNoLines);
    port.close();
    ASSERT_EQ(tcgetattr(watch, &t), 0);
    EXPECT_EQ((t.c_cflag & HUPCL) != 0, !line) << "after the close";
    EXPECT_EQ(port.setLines(ModemLines::kDtr, true, why), ModemLines::Result::kFailed);
  }
  ::close(watch);
}

TEST(SerialPosix, ADeviceTakenAwayWhileOpenFailsEveryCallAtOnce) {
  using Call = void (*)(Serial&);
  const Call calls[] = {+[](Serial& s) { s.waiting(); }, +[](Serial& s) { s.read(16); },
                        +[](Serial& s) { s.write(std::string_view("\x08\x00\x3A", 3)); }};
  for (Call first : calls) {
    Pty pty;
    PosixSerial port(pty.slave());
    port.open(kBootSpec);
    pty.closeMaster();
    const double t = now();
    // Whatever call comes first finds it, and every later one too.
    for (int round = 0; round < 2; ++round) {
      for (Call call : {first, calls[0], calls[1], calls[2]}) {
        try {
          call(port);
          ADD_FAILURE() << "worked after the far end went away";
        } catch (const DosError& e) {
          EXPECT_EQ(e.number(), dos::kDeviceIoError);
          EXPECT_NE(e.reason().find(pty.slave()), std::string::npos) << e.reason();
        }
      }
    }
    EXPECT_LT(now() - t, 0.5);
    // Nothing left to poll that would wake a wait at once, over and over.
    EXPECT_EQ(port.pollFd(), -1);
    EXPECT_TRUE(port.isOpen());
    port.close();
    EXPECT_FALSE(port.isOpen());
  }
}

TEST(SerialPosix, BytesThatCameBeforeAHangUpAreReadBeforeItIsReported) {
  // The far end sends, then goes; the port has taken the bytes, and the
  // caller has read one of them when the hang-up is found: by a poll that
  // reports it (the waiter's way), or by the port's own next look.
  for (const bool by_poll : {true, false}) {
    SCOPED_TRACE(by_poll ? "the hang-up found by a poll" : "found by the port's next look");
    Pty pty;
    PosixSerial port(pty.slave());
    port.open(kBootSpec);
    pty.send("\x3A\x3B\x3C");
    ASSERT_EQ(awaitBytes(port, 3), 3u);
    EXPECT_EQ(port.read(1), "\x3A");
    pty.closeMaster();
    if (by_poll) {
      pollfd pfd{port.pollFd(), POLLIN, 0};
      ASSERT_EQ(poll(&pfd, 1, 5000), 1);
      ASSERT_NE(pfd.revents & POLLHUP, 0);
      port.pollResult(pfd.revents);
    }
    EXPECT_EQ(port.waiting(), 2u);
    EXPECT_EQ(port.buffered(), 2u);
    EXPECT_EQ(port.read(1), "\x3B");
    EXPECT_THROW(port.write("A"), PortLost) << "nothing more goes out";
    EXPECT_EQ(port.read(5), "\x3C");
    // Nothing left to poll, and the failure once the bytes are read.
    EXPECT_EQ(port.pollFd(), -1);
    for (int round = 0; round < 2; ++round) {
      try {
        port.waiting();
        ADD_FAILURE() << "no failure once the bytes were read";
      } catch (const PortLost& e) {
        EXPECT_EQ(e.number(), dos::kDeviceIoError);
        EXPECT_EQ(e.reason(), pty.slave() + ": the device hung up (removed?)");
      }
      EXPECT_THROW(port.read(1), PortLost);
      EXPECT_THROW(port.buffered(), PortLost);
    }
    port.close();
    EXPECT_FALSE(port.isOpen());
  }
}

TEST(SerialPosix, AWriteTheDeviceNeverTakesTimesOutWithoutBreakingThePort) {
  Pty pty;  // the far end never reads
  PosixSerial port(pty.slave(), 0.2);
  port.open(kBootSpec);
  const double t = now();
  try {
    port.write(std::string(1 << 20, 'U'));
    FAIL() << "a megabyte went into a pty no one reads";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), dos::kDeviceTimeout);
    EXPECT_NE(e.reason().find(pty.slave()), std::string::npos) << e.reason();
  }
  // It gave up (the limit is for a loaded machine only).
  EXPECT_LT(now() - t, 30.0);
  // A time-out is not a failure of the device.
  EXPECT_EQ(port.waiting(), 0u);
  EXPECT_GE(port.pollFd(), 0);
}

}  // namespace
}  // namespace eepgm

namespace eepgm {
namespace {

// The line settings asked of the driver, for every parity, data-bit and
// stop-bit choice (a pty keeps few of them, so they are checked here).
TEST(SerialPosix, RawTermiosHasTheFlagsOfEveryLineChoice) {
  // Settings with every flag on, as if a cooked terminal had left them.
  termios base{};
  base.c_iflag = ~tcflag_t{0};
  base.c_oflag = ~tcflag_t{0};
  base.c_cflag = ~tcflag_t{0};
  base.c_lflag = ~tcflag_t{0};
  struct Parity {
    char letter;
    tcflag_t on;  // the parity flags set
  };
  tcflag_t all_parity = PARENB | PARODD;
#ifdef CMSPAR
  all_parity |= CMSPAR;
  const Parity parities[] = {{'N', 0},
                             {'E', PARENB},
                             {'O', PARENB | PARODD},
                             {'M', PARENB | CMSPAR | PARODD},
                             {'S', PARENB | CMSPAR}};
#else
  const Parity parities[] = {{'N', 0}, {'E', PARENB}, {'O', PARENB | PARODD}};
#endif
  const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  for (const Parity& parity : parities) {
    for (int data = 5; data <= 8; ++data) {
      for (int stop = 1; stop <= 2; ++stop) {
        chip::LineFormat p;
        p.baud = 9600;
        p.parity = parity.letter;
        p.data_bits = data;
        p.stop_bits = stop;
        const std::string what = describeParams(p);
        const std::optional<termios> t = rawTermios(base, p, B9600);
        ASSERT_TRUE(t) << what;
        EXPECT_EQ(t->c_cflag & CSIZE, sizes[data - 5]) << what;
        EXPECT_EQ(t->c_cflag & all_parity, parity.on) << what;
        EXPECT_EQ((t->c_cflag & CSTOPB) != 0, stop == 2) << what;
        EXPECT_EQ(t->c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD) << what;
#ifdef CRTSCTS
        EXPECT_EQ(t->c_cflag & CRTSCTS, 0u) << what;
#endif
        EXPECT_EQ(t->c_iflag & (IXON | IXOFF | IXANY | INPCK | ISTRIP | ICRNL | INLCR | IGNCR |
                                PARMRK | IGNPAR | BRKINT | IGNBRK),
                  0u)
            << what;
        EXPECT_EQ(t->c_oflag & OPOST, 0u) << what;
        EXPECT_EQ(t->c_lflag & (ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN), 0u)
            << what;
        EXPECT_EQ(t->c_cc[VMIN], 1) << what;
        EXPECT_EQ(t->c_cc[VTIME], 0) << what;
        EXPECT_EQ(cfgetispeed(&*t), speed_t{B9600}) << what;
        EXPECT_EQ(cfgetospeed(&*t), speed_t{B9600}) << what;
      }
    }
  }
}

}  // namespace
}  // namespace eepgm
