#include "platform/serial_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#if defined(__linux__)
#include <linux/serial.h>
#endif

#include "platform/control_channel.h"
#include "platform/errors.h"

namespace eepgm {

namespace {

// How long close() gives the bytes still in the driver to leave before the
// old settings (perhaps another rate) are put back.
constexpr double kCloseDrainSeconds = 2.0;

struct Rate {
  int baud;
  speed_t speed;
};

// The rates this host's termios can set.  The rates above 115200 are not in
// every host's headers; a rate missing here is refused at open.
constexpr Rate kRates[] = {
    {50, B50},           {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},         {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600},     {115200, B115200},
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

double seconds() {
  using std::chrono::steady_clock;
  return std::chrono::duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string errnoText(int err) { return std::strerror(err); }

std::string formatSeconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g seconds", s);
  return text;
}

}  // namespace

std::optional<termios> rawTermios(termios t, const chip::LineFormat& p, speed_t speed) {
  // No break, CR or parity handling on input, and above all no XON/XOFF:
  // those are data here.  Parity is not checked (INPCK off), so a byte
  // received with a parity error still arrives as it came.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                      IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);

  tcflag_t clear = CSIZE | PARENB | PARODD | CSTOPB;
#ifdef CRTSCTS
  clear |= CRTSCTS;
#endif
#ifdef CMSPAR
  clear |= CMSPAR;
#endif
  t.c_cflag &= ~clear;
  t.c_cflag |= CLOCAL | CREAD;
  switch (p.data_bits) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    default:
      t.c_cflag |= CS8;
      break;
  }
  if (p.stop_bits == 2) t.c_cflag |= CSTOPB;
  switch (p.parity) {
    case 'E':
      t.c_cflag |= PARENB;
      break;
    case 'O':
      t.c_cflag |= PARENB | PARODD;
      break;
    case 'M':  // the parity bit always 1
    case 'S':  // the parity bit always 0
#ifdef CMSPAR
      t.c_cflag |= PARENB | CMSPAR | (p.parity == 'M' ? PARODD : 0);
      break;
#else
      return std::nullopt;
#endif
    default:
      break;
  }
  // With VMIN 1 and the descriptor non-blocking, a read of a quiet line
  // fails with EAGAIN, and 0 bytes read is the end of the device (a
  // hang-up): one read tells all three apart.  (VMIN 0 would read 0 bytes
  // from a quiet line too.)
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  return t;
}

struct PosixSerial::State {
  bool open = false;
  int fd = -1;          // -1 once the device has failed
  termios saved{};      // the settings found at open
  std::string failure;  // why the device failed; empty while it works
  std::uint64_t reads = 0;
  // The device may hold bytes not taken yet: nothing has looked since the
  // open, a poll has said it is readable since the last read, the last read
  // filled all the room it had, or a waiter found bytes held (and may have
  // left the device out of its poll).  Clear, a read would find nothing:
  // the last one took all the device had, and no poll has woken since.
  bool may_hold = true;
  // Bytes taken from the device and not yet read by the caller: in[head..].
  std::string in;
  std::size_t head = 0;
#if defined(__linux__)
  bool serial_saved = false;
  serial_struct serial{};  // the driver's flags found at open
#endif
};

PosixSerial::PosixSerial(std::string device, double write_timeout)
    : device_(std::move(device)), write_timeout_(write_timeout), state_(std::make_unique<State>()) {
  // Named from the path the start folder gives the device, as eepgm-board
  // names its socket; the program's later "cd"s do not move it.
  control_socket_ = controlSocketPath(device_);
}

namespace {
// A real adapter has no control socket: connect fails at once.  A board
// that takes longer than this to answer has had its Reset pressed all the
// same, or is not worth hanging the reset wait for.
constexpr double kControlTimeout = 0.5;
}  // namespace

bool PosixSerial::pressReset() {
  ControlReply reply;
  std::string error;
  return controlRequest(control_socket_, "reset", kControlTimeout, reply, error) && reply.ok;
}

void PosixSerial::programSource(const std::string& path) {
  // The board's folder is not ours: it is told the absolute path.
  ControlReply reply;
  std::string error;
  controlRequest(control_socket_, "symbols " + absoluteFromCwd(path), kControlTimeout, reply,
                 error);
}

Serial::Switch PosixSerial::bootstrapSwitch() {
  ControlReply reply;
  std::string error;
  if (!controlRequest(control_socket_, "status", kControlTimeout, reply, error) || !reply.ok)
    return Switch::kUnknown;
  // "switch=user erase=on chip=running"
  if (reply.text.starts_with("switch=user")) return Switch::kUser;
  if (reply.text.starts_with("switch=bootstrap")) return Switch::kBootstrap;
  return Switch::kUnknown;
}

PosixSerial::~PosixSerial() { close(); }

bool PosixSerial::isOpen() const { return state_->open; }

int PosixSerial::pollFd() const { return state_->open ? state_->fd : -1; }

std::uint64_t PosixSerial::reads() const { return state_->reads; }

namespace {

/// Puts the device back as it was found and lets it go; every step is
/// best effort, since the device may be gone already.
void release(int fd, const termios& saved) {
  tcsetattr(fd, TCSANOW, &saved);
  ioctl(fd, TIOCNXCL);
  ::close(fd);
}

}  // namespace

void PosixSerial::open(std::string_view spec) {
  try {
    openDevice(spec);
  } catch (DosError& e) {
    e.setSubject("COM1");
    throw;
  }
}

void PosixSerial::openDevice(std::string_view spec) {
  const chip::LineFormat p = parsePortSpec(spec);
  if (state_->open) throw DosError(dos::kFileAlreadyOpen, "COM1 is open already");

  const Rate* rate = std::find_if(std::begin(kRates), std::end(kRates),
                                  [&p](const Rate& r) { return r.baud == p.baud; });
  if (rate == std::end(kRates))
    throw DosError(dos::kBadFileName,
                   device_ + ": " + std::to_string(p.baud) + " baud cannot be set on this host");

  const int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    switch (err) {
      case ENOENT:
      case ENXIO:
      case ENODEV:
        throw DosError(dos::kDeviceUnavailable, device_ + ": " + errnoText(err));
      case EBUSY:
        throw DosError(dos::kDeviceUnavailable,
                       device_ + ": in use by another program (" + errnoText(err) + ")");
      default:
        throwErrno(err, device_);
    }
  }
  // From here on every way out closes fd again.
  auto refuse = [&](int number, const std::string& why) {
    ::close(fd);
    throw DosError(number, device_ + ": " + why);
  };
  if (!isatty(fd)) refuse(dos::kDeviceUnavailable, "not a serial device");
  // Another program on the port would take the chip's answers.  flock is how
  // the Linux serial tools keep each other out; TIOCEXCL also stops programs
  // that do not lock (but not the superuser).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    refuse(dos::kDeviceUnavailable, "in use by another program");
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    const int err = errno;
    refuse(dosErrorFromErrno(err), errnoText(err));
  }
  ioctl(fd, TIOCEXCL);

  const std::optional<termios> raw = rawTermios(saved, p, rate->speed);
  if (!raw) {
    ioctl(fd, TIOCNXCL);
    refuse(dos::kBadFileName, std::string("parity ") + p.parity + " cannot be set on this host");
  }
  // A device that refuses the line (EINVAL) gives error 64, like a text
  // with a bad field, so the user is asked for other parameters.  No strict
  // read-back: a pty keeps 8 data bits and no parity whatever it is asked,
  // and that is no fault.
  if (tcsetattr(fd, TCSANOW, &*raw) != 0) {
    const int err = errno;
    release(fd, saved);
    throw DosError(dosErrorFromErrno(err), device_ + ": " + errnoText(err));
  }

  State& s = *state_;
#if defined(__linux__)
  // USB adapters otherwise hold each small read for up to 16 ms.  Drivers
  // without the call (a pty) or that refuse it are left as they are.
  s.serial_saved = false;
  if (ioctl(fd, TIOCGSERIAL, &s.serial) == 0) {
    serial_struct low = s.serial;
    low.flags |= ASYNC_LOW_LATENCY;
    s.serial_saved = ioctl(fd, TIOCSSERIAL, &low) == 0;
  }
#endif
  // Boards that power or reset from the modem lines want DTR and RTS up; a
  // device without modem lines (a pty) refuses, which does not matter.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &lines);
  // Bytes from before the open are never the chip's answer.
  tcflush(fd, TCIFLUSH);

  s.fd = fd;
  s.saved = saved;
  s.failure.clear();
  s.in.clear();
  s.head = 0;
  s.may_hold = true;
  s.open = true;
}

void PosixSerial::close() {
  State& s = *state_;
  if (!s.open) return;
  s.open = false;
  if (s.fd < 0) return;  // failed: released already
  // Give the bytes still queued a moment to leave at the line's rate.
  const double end = seconds() + kCloseDrainSeconds;
  int queued = 0;
  while (ioctl(s.fd, TIOCOUTQ, &queued) == 0 && queued > 0 && seconds() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
#if defined(__linux__)
  if (s.serial_saved) ioctl(s.fd, TIOCSSERIAL, &s.serial);
#endif
  release(s.fd, s.saved);
  s.fd = -1;
}

void PosixSerial::requireOpen() const {
  if (!state_->open) throw DosError(dos::kBadFileNameOrNumber, "COM1 is not open");
}

void PosixSerial::requireUsable() const {
  requireOpen();
  if (state_->fd < 0) throw PortLost(state_->failure);
}

std::size_t PosixSerial::unreadOrLost() const {
  const std::size_t unread = state_->in.size() - state_->head;
  if (unread == 0 && state_->fd < 0) throw PortLost(state_->failure);
  return unread;
}

namespace {

constexpr short kHungUp = POLLHUP | POLLERR | POLLNVAL;
// The most bytes taken from the device at once.
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr const char* kHangUpReason = "the device hung up (removed?)";

}  // namespace

void PosixSerial::lose(const std::string& why) {
  State& s = *state_;
  // What the device still gives is the chip's: a board that sent its echo
  // and went in the same moment sent that echo.  A pty master or an
  // adapter whose driver keeps its input across the hang-up hands it over
  // here; a read that finds the end (0 bytes, EIO) stops, and so does a
  // device that would go on giving (a chunk is all it gets).
  char buf[kReadChunk];
  for (std::size_t taken = 0; taken < kReadChunk;) {
    const ssize_t r = ::read(s.fd, buf, kReadChunk - taken);
    if (r > 0) {
      s.in.append(buf, static_cast<std::size_t>(r));
      taken += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  s.failure = device_ + ": " + why;
  // Let the device go now: a descriptor that polls as hung up would wake
  // every wait at once.  The port stays open (and failing) until close().
  release(s.fd, s.saved);
  s.fd = -1;
}

void PosixSerial::fail(const std::string& why) {
  lose(why);
  throw PortLost(state_->failure);
}

void PosixSerial::fill() {
  State& s = *state_;
  // A read that would find nothing is not made: the echo the caller waits
  // for right after its request, or a second look when the one before took
  // all there was, is the poll's to wait for.
  if (s.fd < 0 || !s.may_hold) return;
  // What has been read is dropped before more comes in: a reader that
  // always leaves some bytes must not keep the whole stream.
  if (s.head > 0) {
    s.in.erase(0, s.head);
    s.head = 0;
  }
  const std::size_t room = kReadChunk - std::min(kReadChunk, s.in.size() - s.head);
  if (room == 0) return;
  char buf[kReadChunk];
  for (;;) {
    // A quiet line fails with EAGAIN (rawTermios); a device that has hung up
    // reads 0 bytes, and a pty whose far end has gone fails with EIO.
    const ssize_t r = ::read(s.fd, buf, room);
    if (r > 0) {
      s.in.append(buf, static_cast<std::size_t>(r));
      s.may_hold = static_cast<std::size_t>(r) == room;
      return;
    }
    const int err = errno;
    if (r < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
      s.may_hold = false;
      return;
    }
    if (r < 0 && err == EINTR) continue;
    // The bytes taken before stay to be read; the failure is told once they
    // have been.
    lose(r == 0 || err == EIO ? kHangUpReason : errnoText(err));
    return;
  }
}

std::size_t PosixSerial::waiting() {
  requireOpen();
  fill();
  return unreadOrLost();
}

std::size_t PosixSerial::buffered() {
  requireOpen();
  const std::size_t unread = unreadOrLost();
  // A waiter that finds bytes held may leave the device out of its poll
  // (wait_rule.h), so the next look goes to the device.
  if (unread > 0) state_->may_hold = true;
  return unread;
}

void PosixSerial::pollResult(short revents) {
  if (revents & POLLIN) state_->may_hold = true;
  if (!(revents & kHungUp) || !state_->open || state_->fd < 0) return;
  // Reported by the caller's next call on the port, once it has read what
  // came before the hang-up.
  lose(kHangUpReason);
}

std::string PosixSerial::read(std::size_t n) {
  requireOpen();
  State& s = *state_;
  if (s.head == s.in.size()) fill();
  unreadOrLost();
  ++s.reads;
  const std::size_t take = std::min(n, s.in.size() - s.head);
  std::string out = s.in.substr(s.head, take);
  s.head += take;
  return out;
}

void PosixSerial::write(std::string_view bytes) {
  requireUsable();
  const int fd = state_->fd;
  double last_progress = seconds();
  while (!bytes.empty()) {
    const ssize_t r = ::write(fd, bytes.data(), bytes.size());
    if (r > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(r));
      last_progress = seconds();
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    const int err = errno;
    if (r < 0 && err == EIO) fail(kHangUpReason);
    if (r < 0 && err != EAGAIN && err != EWOULDBLOCK) fail(errnoText(err));
    // The driver's buffer is full: wait until it takes more, or give up.
    // With no flow control a working line drains at its baud rate, so a
    // long stall means the device is stuck.  That is a time-out, not a
    // failure: the port stays usable.
    const double left = last_progress + write_timeout_ - seconds();
    if (left <= 0)
      throw DosError(dos::kDeviceTimeout,
                     device_ + ": the device took no byte for " + formatSeconds(write_timeout_));
    pollfd pfd{fd, POLLOUT, 0};
    const int pr = poll(&pfd, 1, static_cast<int>(left * 1000) + 1);
    if (pr < 0 && errno != EINTR) fail(errnoText(errno));
    if (pr > 0 && (pfd.revents & kHungUp)) fail(kHangUpReason);
  }
}

}  // namespace eepgm
