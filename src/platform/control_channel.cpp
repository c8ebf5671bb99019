/*
 * Carries one text command per connection over a Unix socket, from a requesting process to a
 * running board and back. On the board's side the constructor claims the path and listens; the
 * caller's poll loop then takes descriptors from addPollFds and hands the results to service,
 * which accepts clients, collects their request lines, runs the handler and closes each connection
 * after its reply. On the other side controlRequest connects, sends its line and reads until the
 * board closes. Both sides must agree on the socket path and on the reply's first line, which
 * formatReply writes and controlRequest parses.
 */
#include "platform/control_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

#include "platform/clock_posix.h"

namespace eepgm {
namespace {

// One byte of sun_path is kept for the terminating zero; on Linux the array has 108 bytes, which
// leaves 107 for the path.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;

// Reads errno, so it has to run before a close() or another call that could change the value.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool fillAddress(const std::string& path, sockaddr_un& address) {
  if (path.empty() || path.size() > kMaxSocketPath) return false;
  // Clearing the whole structure also supplies the zero after the path, since memcpy copies only
  // the characters.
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
  if (xdg != nullptr && xdg[0] == '/' && ::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode))
    return xdg;
  const std::string folder = "/tmp/eepgm-" + std::to_string(::geteuid());
  ::mkdir(folder.c_str(), 0700);
  // The result of mkdir is not looked at, since the folder may remain from an earlier run; these
  // checks decide. lstat examines the name itself, so a symbolic link does not count as a folder,
  // and the mask 077 turns down a mode such as 0755.
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) == 0)
    return folder;
  return "";
}

// FNV-1a: a short, stable name for a long path.
std::string hashName(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  // The bytes are taken as unsigned so that those above 127 hash alike whatever the sign of char.
  // Both sides compute this name on their own, so a change here keeps a new client from finding a
  // board that is already running.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Room for 16 hexadecimal digits and the terminating zero.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// Writes all of `text`, giving up after a second on a peer that does not
// read (a socket's buffer holds any answer the board gives).
void sendAll(int fd, std::string_view text) {
  const double deadline = monotonicNow() + 1.0;
  while (!text.empty()) {
    // send may take only part of the text, and the loop goes on with the rest. MSG_NOSIGNAL turns
    // a vanished peer into an error return; without it SIGPIPE would by default end the process.
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Each wait lasts at most 100 ms, so the deadline is looked at again even if the peer never
    // reads.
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
// Returns 0, or the errno of the failure (ETIMEDOUT past the deadline).
int connectBy(int fd, const sockaddr_un& address, double deadline) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EINPROGRESS) return err;
    const double left = deadline - monotonicNow();
    if (left <= 0) return ETIMEDOUT;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      // Rounded up, so that a remainder of 0.4 ms waits 1 ms instead of becoming a poll that
      // returns at once.
      if (::poll(&p, 1, static_cast<int>(std::ceil(left * 1000))) <= 0) return ETIMEDOUT;
      // A writable socket only means that the attempt is over; SO_ERROR tells how it ended, with 0
      // for a connection.
      int so_error = 0;
      socklen_t size = sizeof so_error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &size);
      return so_error;
    }
    ::usleep(10000);
  }
}

// A success with the text SWITCH becomes the line ok followed by the line SWITCH. A refusal has to
// fit on one line, because controlRequest keeps only the first line of an error.
std::string formatReply(const ControlReply& reply) {
  std::string out = reply.ok ? "ok\n" : "error: " + reply.text + "\n";
  if (reply.ok) {
    out += reply.text;
    if (!reply.text.empty() && reply.text.back() != '\n') out += '\n';
  }
  return out;
}

}  // namespace

std::string controlSocketPath(const std::string& link) {
  const std::string beside = link + ".ctl";
  // The link's text is hashed as it stands, so two spellings of the same long path give different
  // sockets; hence the need for an absolute path.
  if (beside.size() <= kMaxSocketPath) return beside;
  const std::string folder = runtimeFolder();
  return folder.empty() ? "" : folder + "/eepgm-board-" + hashName(link) + ".ctl";
}

std::string builtInControlSocketPath() {
  const std::string folder = runtimeFolder();
  return folder.empty() ? "" : folder + "/eepgm-sim.ctl";
}

// Every early return leaves listen_fd_ at -1 with the reason in error_, and the other methods go
// by that value.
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
  // The mask 0177 leaves 0600 of the permissions. The umask belongs to the whole process, so it is
  // put back right after the bind.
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
    struct stat st;
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
      error_ = path_ + " exists and is not a socket";
      ::close(fd);
      return;
    }
    // A listener with a full queue (EAGAIN) is a live board too.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // bind reports the address as in use for any existing file, so a trial connection tells a live
    // socket from a dead one. Only ECONNREFUSED allows the removal; any other failure, such as a
    // missing permission, keeps the file and is reported.
    int probe_errno = probe < 0 ? errno : 0;
    if (probe >= 0 &&
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      probe_errno = errno;
    const bool live = probe >= 0 && (probe_errno == 0 || probe_errno == EAGAIN);
    if (probe >= 0) ::close(probe);
    if (live || probe_errno != ECONNREFUSED) {
      // Closing the probe may have changed errno, which errnoText is about to read.
      errno = probe_errno;
      taken_ = live;
      error_ = live ? "another board answers at " + path_ : errnoText("connect " + path_);
      ::close(fd);
      return;
    }
    ::unlink(path_.c_str());
    // If another process claims the path between the removal and this second bind, the bind fails
    // and is reported below.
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
  listen_fd_ = fd;
}

ControlServer::~ControlServer() {
  for (Client& c : clients_) ::close(c.fd);
  // Only a server that got to listen removes the file, so one that was turned away leaves the live
  // board's socket in place.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(path_.c_str());
  }
}

void ControlServer::addPollFds(std::vector<pollfd>& fds) const {
  // A server that is not ok() adds nothing, so the caller's loop can run the same way without a
  // channel.
  if (listen_fd_ < 0) return;
  fds.push_back({listen_fd_, POLLIN, 0});
  for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
}

void ControlServer::service(const std::vector<pollfd>& fds, const Handler& handler) {
  if (listen_fd_ < 0) return;
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    // addPollFds lists the listener ahead of the clients. New connections are thus accepted while
    // the polled clients are still open, and a new descriptor cannot carry the number of one
    // handled later in this pass.
    if (p.fd == listen_fd_) {
      accept();
      continue;
    }
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [&](const Client& c) { return c.fd == p.fd; });
    if (it != clients_.end()) read(*it, handler);
  }
  // read() only marks a finished client with fd -1, because erasing it there would pull the
  // element from under its own reference.
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [](const Client& c) { return c.fd < 0; }),
                 clients_.end());
}

void ControlServer::accept() {
  for (;;) {
    // Takes connections until the queue is empty. This relies on the non-blocking listener, as
    // accept4 would otherwise hold the board's loop; the flags are given again because Linux does
    // not pass them on to the new socket.
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    // Checked before the places are counted, so that another user's connection never uses one up.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ::geteuid()) {
      sendAll(fd, "error: this board belongs to another user\n");
      ::close(fd);
      continue;
    }
    if (clients_.size() >= kMaxClients) {
      sendAll(fd, "error: the board is busy with other requests\n");
      ::close(fd);
      continue;
    }
    clients_.push_back({fd, {}});
  }
}

void ControlServer::read(Client& client, const Handler& handler) {
  char buffer[512];
  bool ended = false;
  // A request may arrive in pieces: res in one call and et with the newline in a later one. What
  // has come stays in client.request when the socket runs dry.
  for (;;) {
    ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      client.request.append(buffer, static_cast<std::size_t>(n));
      if (client.request.find('\n') != std::string::npos) break;
      // Checked after each piece is added, so the stored text can pass the limit by at most one
      // buffer, 4096 + 512 bytes.
      if (client.request.size() > kMaxRequest) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;  // more to come
    ended = true;                          // the peer's end, or a failure
    break;
  }
  const std::size_t eol = client.request.find('\n');
  ControlReply reply;
  if (eol == std::string::npos && client.request.size() > kMaxRequest) {
    reply = {false, "the request is too long"};
  } else if (eol == std::string::npos && client.request.empty() && ended) {
    ::close(client.fd);
    // A connection that ends without a byte, as the constructor's probe does, never reaches the
    // handler.
    client.fd = -1;
    return;
  } else {
    // Without a newline eol is npos and the whole text is the command, so a peer may end its
    // request by closing its sending side. Text after the first newline is dropped.
    std::string command = client.request.substr(0, eol);
    if (!command.empty() && command.back() == '\r') command.pop_back();
    reply = handler(command);
  }
  sendAll(client.fd, formatReply(reply));
  ::close(client.fd);
  client.fd = -1;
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
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errnoText("socket");
    return false;
  }
  // One deadline covers the connection and the answer: with a timeout of 10 seconds, a connection
  // that took 2 leaves 8 for the reply.
  const double deadline = monotonicNow() + timeout;
  if (const int err = connectBy(fd, address, deadline); err != 0) {
    error = "no board answers at " + socket_path + ": " + std::strerror(err);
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
    // A poll that ran out goes back to the top, where the deadline check reports the timeout.
    if (r <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The answer carries no length; the board's closing of the connection marks its end.
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::size_t eol = answer.find('\n');
  const std::string first = answer.substr(0, eol);
  if (first == "ok") {
    // With no newline, eol + 1 would wrap round to 0 and return the ok itself as output, so that
    // case gives an empty text.
    reply = {true, eol == std::string::npos ? "" : answer.substr(eol + 1)};
    return true;
  }
  if (first.starts_with("error: ")) {
    // Skips the 7 characters of the error prefix.
    reply = {false, first.substr(7)};
    return true;
  }
  error = "the board at " + socket_path + " gave no answer";
  return false;
}

}  // namespace eepgm
