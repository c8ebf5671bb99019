#include "host/control_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/clock_posix.h"

namespace eepgm {
namespace {

constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool fillAddress(const std::string& path, sockaddr_un& address) {
  if (path.empty() || path.size() > kMaxSocketPath) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// A folder of the user's own for sockets: $XDG_RUNTIME_DIR, which the
// session makes for the user alone, else /tmp/eepgm-UID, made 0700 and
// taken only when it is a real folder of this user that no one else can
// enter.
std::string runtimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg != nullptr && xdg[0] == '/' && ::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) return xdg;
  const std::string folder = "/tmp/eepgm-" + std::to_string(::geteuid());
  ::mkdir(folder.c_str(), 0700);
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) == 0)
    return folder;
  return "";
}

// FNV-1a: a short, stable name for a long path.
std::string hashName(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// Writes all of `text`, giving up after a second on a peer that does not
// read (a socket's buffer holds any answer the board gives).
void sendAll(int fd, std::string_view text) {
  const double deadline = monotonicNow() + 1.0;
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && monotonicNow() < deadline) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    return;
  }
}

// Connects `fd` (non-blocking) to `address` by `deadline`.  A listener
// whose queue is full answers EAGAIN at once: tried again until the
// deadline, so that a board that is stopped or busy never holds the caller.
// Returns 0, or the errno of the failure (ETIMEDOUT past the deadline,
// EAGAIN when the queue stayed full till then).
int connectBy(int fd, const sockaddr_un& address, double deadline) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EINPROGRESS) return err;
    const double left = deadline - monotonicNow();
    if (left <= 0) return err == EAGAIN ? EAGAIN : ETIMEDOUT;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(std::ceil(left * 1000))) <= 0) return ETIMEDOUT;
      int so_error = 0;
      socklen_t size = sizeof so_error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &size);
      return so_error;
    }
    ::usleep(10000);
  }
}

}  // namespace

RequestFrame frameRequest(std::string_view bytes, bool ended) {
  const std::size_t eol = bytes.find('\n');
  const std::size_t length = eol == std::string_view::npos ? bytes.size() : eol;
  if (length > kMaxControlRequest) return {RequestFrame::Kind::kTooLong, ""};
  if (eol == std::string_view::npos && !ended) return {RequestFrame::Kind::kMore, ""};
  if (eol == std::string_view::npos && bytes.empty()) return {RequestFrame::Kind::kNothing, ""};
  std::string command(bytes.substr(0, length));
  if (!command.empty() && command.back() == '\r') command.pop_back();
  return {RequestFrame::Kind::kCommand, std::move(command)};
}

std::string controlAnswer(const ControlReply& reply) {
  if (!reply.ok) {
    // The reason is the first line's rest: a newline in it would end it.
    std::string why = reply.text;
    std::replace(why.begin(), why.end(), '\n', ' ');
    std::string out = "error: " + why + "\n";
    if (out.size() <= kMaxControlAnswer) return out;
    return "error: the reason is longer than the control channel carries\n";
  }
  std::string out = "ok\n" + reply.text;
  if (!reply.text.empty() && reply.text.back() != '\n') out += '\n';
  if (out.size() <= kMaxControlAnswer) return out;
  return "error: the answer is longer than the control channel carries\n";
}

bool readControlAnswer(std::string_view answer, ControlReply& reply, std::string& error) {
  const std::size_t eol = answer.find('\n');
  const std::string_view first = answer.substr(0, eol);
  if (first == "ok") {
    reply = {true, eol == std::string_view::npos ? "" : std::string(answer.substr(eol + 1))};
    return true;
  }
  if (first.starts_with("error: ")) {
    reply = {false, std::string(first.substr(7))};
    return true;
  }
  error = "gave no answer";
  return false;
}

std::string absoluteFromCwd(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + path : path;
}

std::string controlSocketPath(const std::string& link) {
  const std::string absolute = absoluteFromCwd(link);
  const std::string beside = absolute + ".ctl";
  if (beside.size() <= kMaxSocketPath) return beside;
  const std::string folder = runtimeFolder();
  return folder.empty() ? "" : folder + "/eepgm-board-" + hashName(absolute) + ".ctl";
}

std::string builtInControlSocketPath() {
  const std::string folder = runtimeFolder();
  return folder.empty() ? "" : folder + "/eepgm-sim.ctl";
}

ControlServer::ControlServer(std::string path) : path_(std::move(path)) {
  sockaddr_un address;
  if (path_.empty()) {
    error_ = "no folder of this user's own for a control socket";
    return;
  }
  if (!fillAddress(path_, address)) {
    error_ = "no place for a control socket at " + path_;
    return;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = errnoText("socket");
    return;
  }
  auto bindIt = [&] {
    // The socket is the user's alone from its first moment.
    const mode_t old = ::umask(0177);
    const int r = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(old);
    return r;
  };
  int bound = bindIt();
  if (bound != 0 && errno == EADDRINUSE) {
    // A socket is there: a live board's is kept, a dead one's replaced.
    // Anything that is not a socket is not ours to remove.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
      error_ = path_ + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " exists") +
               " and is not a socket";
      ::close(fd);
      return;
    }
    // A listener with a full queue (EAGAIN) is a live board too.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int probe_errno = probe < 0 ? errno : 0;
    if (probe >= 0 &&
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      probe_errno = errno;
    const bool live = probe >= 0 && (probe_errno == 0 || probe_errno == EAGAIN);
    if (probe >= 0) ::close(probe);
    if (live || probe_errno != ECONNREFUSED) {
      errno = probe_errno;
      taken_ = live;
      error_ = live ? "another board answers at " + path_ : errnoText("connect " + path_);
      ::close(fd);
      return;
    }
    ::unlink(path_.c_str());
    bound = bindIt();
  }
  if (bound != 0) {
    error_ = errnoText("bind " + path_);
    ::close(fd);
    return;
  }
  if (::listen(fd, static_cast<int>(kMaxClients)) != 0) {
    error_ = errnoText("listen " + path_);
    ::close(fd);
    return;
  }
  timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer_fd_ < 0) {
    error_ = errnoText("timerfd_create");
    ::close(fd);
    ::unlink(path_.c_str());
    return;
  }
  listen_fd_ = fd;
}

ControlServer::~ControlServer() {
  for (Client& c : clients_) ::close(c.fd);
  if (timer_fd_ >= 0) ::close(timer_fd_);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(path_.c_str());
  }
}

void ControlServer::addPollFds(std::vector<pollfd>& fds) const {
  if (listen_fd_ < 0) return;
  // With every place taken, a new connection waits in the queue (the
  // listener is not watched, or it would be ready all the while).
  if (clients_.size() < kMaxClients) fds.push_back({listen_fd_, POLLIN, 0});
  if (!clients_.empty()) fds.push_back({timer_fd_, POLLIN, 0});
  for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
}

void ControlServer::service(const std::vector<pollfd>& fds, const Handler& handler) {
  if (listen_fd_ < 0) return;
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    if (p.fd == timer_fd_) {
      uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t n = ::read(timer_fd_, &expirations, sizeof expirations);
      continue;
    }
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [&](const Client& c) { return c.fd == p.fd; });
    if (it != clients_.end()) read(*it, handler);
  }
  // What came is read before a place is taken away for its time.
  expire(monotonicNow());
  clients_.erase(
      std::remove_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.fd < 0; }),
      clients_.end());
  // New connections, and those that waited in the queue for a place.
  accept();
  armTimer();
}

void ControlServer::accept() {
  while (clients_.size() < kMaxClients) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
      sendAll(fd, "error: this board belongs to another user\n");
      ::close(fd);
      continue;
    }
    clients_.push_back({fd, {}, monotonicNow() + kRequestTime});
  }
}

void ControlServer::close(Client& client) {
  ::close(client.fd);
  client.fd = -1;
}

void ControlServer::expire(double now) {
  for (Client& c : clients_) {
    if (c.fd < 0 || now < c.deadline) continue;
    sendAll(c.fd, "error: no whole request came within a second\n");
    close(c);
  }
}

void ControlServer::armTimer() {
  itimerspec at{};
  double first = std::numeric_limits<double>::infinity();
  for (const Client& c : clients_) first = std::min(first, c.deadline);
  if (std::isfinite(first)) {
    // At least a nanosecond: a time of zero would disarm the timer.
    const double whole = std::floor(first);
    at.it_value.tv_sec = static_cast<time_t>(whole);
    at.it_value.tv_nsec = std::max(1L, static_cast<long>((first - whole) * 1e9));
  }
  ::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &at, nullptr);
}

void ControlServer::read(Client& client, const Handler& handler) {
  char buffer[512];
  bool ended = false;
  for (;;) {
    ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      client.request.append(buffer, static_cast<std::size_t>(n));
      if (client.request.find('\n') != std::string::npos) break;
      if (client.request.size() > kMaxRequest) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;  // all that came so far
    ended = true;                         // the peer's end, or a failure
    break;
  }
  RequestFrame frame = frameRequest(client.request, ended);
  ControlReply reply;
  switch (frame.kind) {
    case RequestFrame::Kind::kMore:
      return;
    case RequestFrame::Kind::kNothing:
      close(client);
      return;
    case RequestFrame::Kind::kTooLong:
      reply = {false, "the request is too long"};
      break;
    case RequestFrame::Kind::kCommand:
      reply = handler(frame.command);
      break;
  }
  sendAll(client.fd, controlAnswer(reply));
  close(client);
}

bool controlRequest(const std::string& socket_path, std::string_view command, double timeout,
                    ControlReply& reply, std::string& error) {
  sockaddr_un address;
  if (socket_path.empty()) {
    error = "no folder of this user's own holds a control socket";
    return false;
  }
  if (!fillAddress(socket_path, address)) {
    error = "no control socket can be at " + socket_path;
    return false;
  }
  // Only a socket of this user's own is opened, never one reached through a
  // symbolic link: a link planted beside another user's port must not lead
  // a command to a board of this user's elsewhere.
  struct stat st;
  if (::lstat(socket_path.c_str(), &st) != 0) {
    error = "no board answers at " + socket_path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    error = socket_path + " is a symbolic link; a control socket is not reached through one";
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    error = socket_path + " is not a control socket";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = socket_path + " belongs to another user";
    return false;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errnoText("socket");
    return false;
  }
  const double deadline = monotonicNow() + timeout;
  if (const int err = connectBy(fd, address, deadline); err != 0) {
    error = err == EAGAIN ? "the board at " + socket_path + " is busy: no place came free in time"
                          : "no board answers at " + socket_path + ": " + std::strerror(err);
    ::close(fd);
    return false;
  }
  // The name may have been changed between the look and the connection:
  // the one listening must be this user's too.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
    error = "the board at " + socket_path + " runs as another user";
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string request(command);
  request += '\n';
  sendAll(fd, request);
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  for (;;) {
    const double left = deadline - monotonicNow();
    if (left <= 0) {
      error = "the board at " + socket_path + " did not answer in time";
      ::close(fd);
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::ceil(left * 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
    if (answer.size() > kMaxControlAnswer) {
      error = "the board at " + socket_path + " sent an answer longer than " +
              std::to_string(kMaxControlAnswer) + " bytes";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  if (!readControlAnswer(answer, reply, error)) {
    error = "the board at " + socket_path + " " + error;
    return false;
  }
  return true;
}

}  // namespace eepgm
