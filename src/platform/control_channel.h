#pragma once
// The board's control channel: a Unix socket through which a person, a test
// or a script presses Reset and moves the switches while the board runs.
//
// The socket is made with mode 0600 and every peer's user is checked
// (SO_PEERCRED) against the board's own, so no other user can drive it.  A
// request is one line of text; the answer is "ok" or "error: REASON" on its
// first line, then the command's output, and the board closes the
// connection.  The server never blocks: the board's poll loop watches its
// descriptors and calls service() for those that are ready, and a client
// that sends nothing only holds one of a few places until it goes.

#include <poll.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace eepgm {

/// Where the control socket of a board with its pty link at `link` is:
/// LINK.ctl, or, when that is too long for a socket's address, a name made
/// from the link's path in the user's runtime folder.  Both sides compute
/// it the same way.  `link` should be an absolute path.  "" when there is no
/// such folder (then there is no socket).
std::string controlSocketPath(const std::string& link);

/// The control socket of the built-in board of a running eepgm, in the
/// user's runtime folder ($XDG_RUNTIME_DIR, else a folder of the user's own
/// under /tmp); "" when there is no such folder.
std::string builtInControlSocketPath();

/// What a command gave: whether the board took it, and its output or the
/// reason it was refused.
struct ControlReply {
  bool ok = true;
  std::string text;
};

class ControlServer {
 public:
  using Handler = std::function<ControlReply(std::string_view command)>;

  /// Listens at `path`.  A socket left there by a board that was killed
  /// (one that refuses a connection) is replaced; a live one is not, and
  /// then ok() is false and error() says why.
  explicit ControlServer(std::string path);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  const std::string& error() const { return error_; }
  /// Not ok() because another board answers at the path.
  bool taken() const { return taken_; }
  const std::string& path() const { return path_; }

  /// Appends the descriptors to watch for reading.
  void addPollFds(std::vector<pollfd>& fds) const;
  /// Accepts and answers what is ready among `fds` (as poll returned them;
  /// descriptors that are not the server's are passed over).
  void service(const std::vector<pollfd>& fds, const Handler& handler);

  /// The most connections waiting for their request at once.
  static constexpr std::size_t kMaxClients = 8;
  /// The longest request line.
  static constexpr std::size_t kMaxRequest = 4096;

 private:
  struct Client {
    int fd = -1;
    std::string request;
  };
  void accept();
  void read(Client& client, const Handler& handler);

  std::string path_;
  std::string error_;
  int listen_fd_ = -1;
  bool taken_ = false;
  std::vector<Client> clients_;
};

/// Sends one command to the board at `socket_path` and waits for its answer
/// (up to `timeout` seconds).  Returns false when no board answers there,
/// with the reason in `error`; otherwise true, with the board's reply.
bool controlRequest(const std::string& socket_path, std::string_view command, double timeout,
                    ControlReply& reply, std::string& error);

}  // namespace eepgm
