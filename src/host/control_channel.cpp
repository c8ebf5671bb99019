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
#include <utility>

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
// read (a socket's buffer holds any short answer or request); false when
// not all of it went.
bool sendAll(int fd, std::string_view text) {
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
    return false;
  }
  return true;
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

std::string sessionAnswer(const ControlReply& reply) {
  const std::string plain = controlAnswer(reply);
  std::string out;
  out.reserve(plain.size() + 2);
  for (std::size_t at = 0; at < plain.size();) {
    const std::size_t eol = plain.find('\n', at);
    const std::size_t next = eol == std::string::npos ? plain.size() : eol + 1;
    // The status line never begins with ".".
    if (plain[at] == '.') out += '.';
    out.append(plain, at, next - at);
    at = next;
  }
  return out + ".\n";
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
  if (clients_.size() - sessions() < kMaxClients) fds.push_back({listen_fd_, POLLIN, 0});
  // Disarmed, the timer is never ready.
  fds.push_back({timer_fd_, POLLIN, 0});
  for (const Client& c : clients_) {
    // A client that is going is owed bytes only: its end of file, which
    // would be ready all the while, is not watched.
    const short in = c.closing ? 0 : POLLIN;
    fds.push_back({c.fd, static_cast<short>(in | (c.out.empty() ? 0 : POLLOUT)), 0});
  }
}

void ControlServer::service(const std::vector<pollfd>& fds, const Handler& handler) {
  if (listen_fd_ < 0) return;
  pollEvents();
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    if (p.fd == timer_fd_) {
      uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t n = ::read(timer_fd_, &expirations, sizeof expirations);
      continue;
    }
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [&](const Client& c) { return c.fd == p.fd; });
    if (it == clients_.end()) continue;
    if (p.revents & POLLOUT) flush(*it);
    if (it->fd < 0) continue;
    if (!it->closing) {
      read(*it, handler);
    } else if (p.revents & (POLLHUP | POLLERR)) {
      close(*it);  // gone before it took its answer
    }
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

void ControlServer::pollEvents() {
  if (!source_ || in_source_) return;
  in_source_ = true;
  source_();
  in_source_ = false;
}

bool ControlServer::wantsEvents(ControlEvent kind) const {
  return std::any_of(clients_.begin(), clients_.end(), [&](const Client& c) {
    return c.fd >= 0 && c.session && !c.closing && (c.events & static_cast<unsigned>(kind));
  });
}

void ControlServer::publish(ControlEvent kind, std::string_view text) {
  std::string line = "event ";
  line += text;
  line += '\n';
  for (Client& c : clients_)
    if (c.fd >= 0 && c.session && !c.closing && (c.events & static_cast<unsigned>(kind)))
      queue(c, line);
}

void ControlServer::wakeAt(double at) {
  if (at == wake_) return;
  wake_ = at;
  armTimer();
}

std::size_t ControlServer::sessions() const {
  return static_cast<std::size_t>(
      std::count_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.session; }));
}

void ControlServer::accept() {
  while (clients_.size() - sessions() < kMaxClients) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
      sendAll(fd, "error: this board belongs to another user\n");
      ::close(fd);
      continue;
    }
    Client c;
    c.fd = fd;
    c.deadline = monotonicNow() + kRequestTime;
    clients_.push_back(std::move(c));
  }
}

void ControlServer::close(Client& client) {
  if (client.fd >= 0) ::close(client.fd);
  client.fd = -1;
  client.out.clear();
}

void ControlServer::end(Client& client) {
  client.closing = true;
  client.request.clear();
  client.deadline = monotonicNow() + kRequestTime;
  if (client.out.empty()) close(client);
}

void ControlServer::queue(Client& client, std::string_view bytes) {
  if (client.fd < 0) return;
  client.out.append(bytes);
  flush(client);
  if (client.fd >= 0 && client.out.size() > kMaxSessionQueue) {
    if (notice_)
      notice_("a session that did not read what it was sent was dropped (" +
              std::to_string(client.out.size()) + " bytes waited for it)");
    close(client);
  }
}

void ControlServer::flush(Client& client) {
  std::size_t sent = 0;
  while (sent < client.out.size()) {
    const ssize_t n = ::send(client.fd, client.out.data() + sent, client.out.size() - sent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // POLLOUT says when
    close(client);                                                  // the peer has gone
    return;
  }
  client.out.erase(0, sent);
  if (client.closing && client.out.empty()) close(client);
}

void ControlServer::expire(double now) {
  for (Client& c : clients_) {
    if (c.fd < 0 || now < c.deadline) continue;
    if (!c.closing) sendAll(c.fd, "error: no whole request came within a second\n");
    close(c);
  }
}

void ControlServer::armTimer() {
  itimerspec at{};
  double first = wake_;
  for (const Client& c : clients_)
    if (c.fd >= 0 && (!c.session || c.closing)) first = std::min(first, c.deadline);
  if (std::isfinite(first)) {
    // At least a nanosecond: a time of zero would disarm the timer.
    const double whole = std::floor(std::max(first, 0.0));
    at.it_value.tv_sec = static_cast<time_t>(whole);
    at.it_value.tv_nsec = std::max(1L, static_cast<long>((first - whole) * 1e9));
  }
  ::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &at, nullptr);
}

void ControlServer::read(Client& client, const Handler& handler) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      client.request.append(buffer, static_cast<std::size_t>(n));
      // Whole lines are run as they come, so that what is kept stays short.
      if (!process(client, false, handler)) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;  // all that came so far
    break;                                 // the peer's end, or a failure
  }
  process(client, true, handler);
}

bool ControlServer::process(Client& client, bool ended, const Handler& handler) {
  while (client.fd >= 0 && !client.closing) {
    const RequestFrame frame = frameRequest(client.request, ended);
    if (frame.kind == RequestFrame::Kind::kMore) return true;
    if (frame.kind == RequestFrame::Kind::kNothing) {
      end(client);
      break;
    }
    const std::size_t eol = client.request.find('\n');
    client.request.erase(0, eol == std::string::npos ? std::string::npos : eol + 1);
    if (!run(client, frame, handler)) end(client);
  }
  return false;
}

namespace {

// The first word of a request, and the words after it.
std::pair<std::string_view, std::string_view> firstWord(std::string_view command) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!command.empty() && blank(command.front())) command.remove_prefix(1);
  while (!command.empty() && blank(command.back())) command.remove_suffix(1);
  std::size_t end = 0;
  while (end < command.size() && !blank(command[end])) ++end;
  std::string_view rest = command.substr(end);
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  return {command.substr(0, end), rest};
}

}  // namespace

void ControlServer::runCommand(Client& client, const std::string& command, const Handler& handler,
                               std::string (*answer)(const ControlReply&)) {
  // What happened before the command is told before its answer, and what
  // it set going after it.
  pollEvents();
  const ControlReply reply = handler(command);
  queue(client, answer(reply));
  pollEvents();
}

bool ControlServer::run(Client& client, const RequestFrame& frame, const Handler& handler) {
  if (frame.kind == RequestFrame::Kind::kTooLong) {
    const ControlReply refused{false, "the request is too long"};
    queue(client, client.session ? sessionAnswer(refused) : controlAnswer(refused));
    return false;
  }
  const auto [name, rest] = firstWord(frame.command);
  if (!client.session) {
    if (name == "session" && rest.empty()) {
      if (sessions() >= kMaxSessions) {
        queue(client, controlAnswer({false, "every session place is taken (" +
                                                std::to_string(kMaxSessions) + ")"}));
        return false;
      }
      client.session = true;
      client.deadline = std::numeric_limits<double>::infinity();
      queue(client, sessionAnswer({true, ""}));
      return true;
    }
    if (name == "events") {
      queue(client, controlAnswer({false, "events come on a session (send session first)"}));
      return false;
    }
    runCommand(client, frame.command, handler, controlAnswer);
    return false;
  }
  if (name == "events") {
    // What happened before is not this session's news.
    pollEvents();
    const unsigned stops = static_cast<unsigned>(ControlEvent::kStop);
    const unsigned sci = static_cast<unsigned>(ControlEvent::kSci);
    ControlReply reply;
    if (rest == "on") {
      client.events = stops;
    } else if (rest == "sci") {
      client.events = stops | sci;
    } else if (rest == "off") {
      client.events = 0;
    } else {
      reply = {false, "events takes on, sci or off"};
    }
    queue(client, sessionAnswer(reply));
    return true;
  }
  if (name == "session" && rest.empty()) {
    queue(client, sessionAnswer({true, ""}));
    return true;
  }
  runCommand(client, frame.command, handler, sessionAnswer);
  return true;
}

namespace {

// Connects to the board of this user's at `socket_path` by `deadline`: the
// descriptor (non-blocking), or -1 with the reason (and `busy` set when a
// listener's queue stayed full).
int openBoardSocket(const std::string& socket_path, double deadline, std::string& error,
                    bool* busy = nullptr) {
  sockaddr_un address;
  if (socket_path.empty()) {
    error = "no folder of this user's own holds a control socket";
    return -1;
  }
  if (!fillAddress(socket_path, address)) {
    error = "no control socket can be at " + socket_path;
    return -1;
  }
  // Only a socket of this user's own is opened, never one reached through a
  // symbolic link: a link planted beside another user's port must not lead
  // a command to a board of this user's elsewhere.
  struct stat st;
  if (::lstat(socket_path.c_str(), &st) != 0) {
    error = "no board answers at " + socket_path + ": " + std::strerror(errno);
    return -1;
  }
  if (S_ISLNK(st.st_mode)) {
    error = socket_path + " is a symbolic link; a control socket is not reached through one";
    return -1;
  }
  if (!S_ISSOCK(st.st_mode)) {
    error = socket_path + " is not a control socket";
    return -1;
  }
  if (st.st_uid != ::geteuid()) {
    error = socket_path + " belongs to another user";
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errnoText("socket");
    return -1;
  }
  if (const int err = connectBy(fd, address, deadline); err != 0) {
    if (busy != nullptr) *busy = err == EAGAIN;
    error = err == EAGAIN ? "the board at " + socket_path + " is busy: no place came free in time"
                          : "no board answers at " + socket_path + ": " + std::strerror(err);
    ::close(fd);
    return -1;
  }
  // The name may have been changed between the look and the connection:
  // the one listening must be this user's too.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
    error = "the board at " + socket_path + " runs as another user";
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool boardListens(const std::string& socket_path, std::string& error) {
  bool busy = false;
  const int fd = openBoardSocket(socket_path, monotonicNow(), error, &busy);
  if (fd >= 0) {
    // Closed before any request: the board reads an empty one and lets it go.
    ::close(fd);
    return true;
  }
  // A full queue is a listener that has not accepted for a while (stopped,
  // or busy); the socket was found this user's.
  return busy;
}

bool controlRequest(const std::string& socket_path, std::string_view command, double timeout,
                    ControlReply& reply, std::string& error) {
  const double deadline = monotonicNow() + timeout;
  const int fd = openBoardSocket(socket_path, deadline, error);
  if (fd < 0) return false;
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

// ---- a session ------------------------------------------------------------

bool ControlSession::open(const std::string& socket_path, double timeout, std::string& error) {
  close();
  const double deadline = monotonicNow() + timeout;
  fd_ = openBoardSocket(socket_path, deadline, error);
  if (fd_ < 0) return false;
  name_ = socket_path;
  ControlReply reply;
  if (!request("session", std::max(0.0, deadline - monotonicNow()), reply, error)) {
    close();
    return false;
  }
  if (!reply.ok) {
    // A board that serves one command a connection knows no "session".
    error = "the board at " + name_ + " opened no session: " + reply.text;
    close();
    return false;
  }
  return true;
}

ControlSession& ControlSession::operator=(ControlSession&& other) noexcept {
  if (this == &other) return *this;
  close();
  fd_ = std::exchange(other.fd_, -1);
  name_ = std::move(other.name_);
  in_ = std::move(other.in_);
  in_answer_ = std::exchange(other.in_answer_, false);
  answer_ = std::move(other.answer_);
  received_ = std::move(other.received_);
  answers_ = std::exchange(other.answers_, 0);
  sent_ = std::exchange(other.sent_, 0);
  answered_ = std::exchange(other.answered_, 0);
  given_up_ = std::move(other.given_up_);
  other.given_up_.clear();
  other.in_.clear();
  other.received_.clear();
  return *this;
}

void ControlSession::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_.clear();
  in_answer_ = false;
  sent_ = answered_ = 0;
  given_up_.clear();
}

bool ControlSession::send(std::string_view command, std::string& error) {
  if (fd_ < 0) {
    error = "no session is open";
    return false;
  }
  if (command.find('\n') != std::string_view::npos) {
    error = "a command is one line";
    return false;
  }
  std::string line(command);
  line += '\n';
  if (!sendAll(fd_, line)) {
    error = "the board at " + name_ + " took no command";
    close();
    return false;
  }
  ++sent_;
  return true;
}

bool ControlSession::receive(double timeout, std::string& error) {
  if (fd_ < 0) {
    error = "no session is open";
    return false;
  }
  const double deadline = monotonicNow() + timeout;
  bool got = false;
  for (;;) {
    char buffer[16384];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      in_.append(buffer, static_cast<std::size_t>(n));
      if (!parse(error)) {
        close();
        return false;
      }
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && in_answer_) {
      // An answer in the one-command form ends with the connection: a
      // refusal of the session itself, from a board without a place for
      // it or one that knows no sessions.
      answerCame();
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      error = n == 0 ? "the board at " + name_ + " ended the session"
                     : errnoText("the board at " + name_);
      close();
      return false;
    }
    const double left = deadline - monotonicNow();
    if (got || left <= 0) return true;
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::ceil(left * 1000)));
  }
}

void ControlSession::answerCame() {
  const std::uint64_t number = answered_++;
  while (!given_up_.empty() && given_up_.front() < number) given_up_.pop_front();
  if (!given_up_.empty() && given_up_.front() == number) {
    given_up_.pop_front();  // its command's request is over
  } else {
    received_.push_back({false, "", std::move(answer_)});
    ++answers_;
  }
  answer_ = {};
  in_answer_ = false;
}

bool ControlSession::parse(std::string& error) {
  std::size_t at = 0;
  for (std::size_t eol; (eol = in_.find('\n', at)) != std::string::npos; at = eol + 1) {
    std::string_view line(in_.data() + at, eol - at);
    if (in_answer_) {
      if (line == ".") {
        answerCame();
        continue;
      }
      if (line.starts_with(".")) line.remove_prefix(1);
      answer_.text.append(line);
      answer_.text += '\n';
      if (answer_.text.size() > kMaxControlAnswer) {
        error = "the board at " + name_ + " sent an answer longer than " +
                std::to_string(kMaxControlAnswer) + " bytes";
        return false;
      }
    } else if (line.starts_with("event ")) {
      received_.push_back({true, std::string(line.substr(6)), {}});
    } else if (line == "ok") {
      answer_ = {true, ""};
      in_answer_ = true;
    } else if (line.starts_with("error: ")) {
      answer_ = {false, std::string(line.substr(7))};
      in_answer_ = true;
    } else {
      error = "the board at " + name_ + " gave no answer";
      return false;
    }
  }
  in_.erase(0, at);
  if (in_.size() > kMaxControlAnswer) {
    error = "the board at " + name_ + " sent a line longer than " +
            std::to_string(kMaxControlAnswer) + " bytes";
    return false;
  }
  return true;
}

bool ControlSession::takeAnswer(ControlReply& reply) {
  const auto it = std::find_if(received_.begin(), received_.end(),
                               [](const Received& r) { return !r.is_event; });
  if (it == received_.end()) return false;
  reply = std::move(it->reply);
  received_.erase(it);
  --answers_;
  return true;
}

bool ControlSession::takeEvent(std::string& event) {
  const auto it = std::find_if(received_.begin(), received_.end(),
                               [](const Received& r) { return r.is_event; });
  if (it == received_.end()) return false;
  event = std::move(it->event);
  received_.erase(it);
  return true;
}

bool ControlSession::takeNext(Received& received) {
  if (received_.empty()) return false;
  received = std::move(received_.front());
  received_.pop_front();
  if (!received.is_event) --answers_;
  return true;
}

bool ControlSession::request(std::string_view command, double timeout, ControlReply& reply,
                             std::string& error) {
  const double deadline = monotonicNow() + timeout;
  if (!send(command, error)) return false;
  const std::uint64_t number = sent_ - 1;
  while (answers_ == 0) {
    const double left = deadline - monotonicNow();
    if (left <= 0) {
      // Answers come in order: with none waiting, this command's is still
      // to come, after those of the commands sent before it.
      given_up_.push_back(number);
      error = "the board at " + name_ + " did not answer in time";
      return false;
    }
    if (!receive(left, error) && answers_ == 0) return false;
  }
  return takeAnswer(reply);
}

bool ControlSession::waitEvent(double timeout, std::string& event, std::string& error) {
  const double deadline = monotonicNow() + timeout;
  error.clear();
  while (received_.size() == answers_) {
    const double left = deadline - monotonicNow();
    if (left <= 0) return false;
    if (!receive(left, error) && received_.size() == answers_) return false;
  }
  return takeEvent(event);
}

}  // namespace eepgm
