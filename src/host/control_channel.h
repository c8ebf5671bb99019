#pragma once
// The board's control channel: a Unix socket through which a person, a test
// or a script presses Reset and moves the switches while the board runs.
//
// The socket is made with mode 0600 and every peer's user is checked
// (SO_PEERCRED) against the board's own, so no other user can drive it.  A
// request is one line of text; the answer is "ok" or "error: REASON" on its
// first line, then the command's output, and the board closes the
// connection.  Both are bounded: a request line to kMaxControlRequest, an
// answer to kMaxControlAnswer, far above any real one.  The server never blocks: the
// board's poll loop watches its descriptors and calls service() for those
// that are ready.  A connection holds one of a few places while its request
// comes, for a second at most; one that sends no whole request in that time
// loses its place, and a connection that finds every place taken waits in
// the socket's queue for one to come free.
//
// The client (controlRequest) opens only a socket that is this user's: the
// name must be a socket itself, not a symbolic link to one, owned by the
// user, and the process listening on it must run as the user too.

#include <poll.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace eepgm {

/// `path` as the current folder spells it when it is relative ("com1" in
/// /tmp/x is "/tmp/x/com1"); an absolute path as it stands.  No link is
/// followed and nothing need exist: a name to hand to a program whose
/// folder is not ours.
std::string absoluteFromCwd(const std::string& path);

/// Where the control socket of a board with its pty link at `link` is:
/// LINK.ctl, or, when that is too long for a socket's address, a name made
/// from the link's path in the user's runtime folder.  Both sides compute
/// it the same way, from the link's absolute path (absoluteFromCwd).  ""
/// when there is no such folder (then there is no socket).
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

/// The longest request line, and the most bytes an answer may have.
inline constexpr std::size_t kMaxControlRequest = 4096;
inline constexpr std::size_t kMaxControlAnswer = 1 << 20;

/// What the bytes a connection has sent so far make of a request: more to
/// wait for, the command (the line without its newline and a CR before
/// it; the bytes up to the peer's end when it ended without a newline),
/// nothing (the peer ended having sent nothing), or a line longer than
/// kMaxControlRequest, refused whether or not its newline has come.
struct RequestFrame {
  enum class Kind { kMore, kCommand, kNothing, kTooLong };
  Kind kind = Kind::kMore;
  std::string command;
};
RequestFrame frameRequest(std::string_view bytes, bool ended);

/// The answer the board sends for `reply`: "ok\n" and the text ending in a
/// newline, or "error: REASON\n" (a reason on one line).  An answer longer
/// than kMaxControlAnswer is sent as an error.
std::string controlAnswer(const ControlReply& reply);

/// Reads the board's whole answer.  False, with `error` saying why, when it
/// is no answer of the board's (its first line neither "ok" nor "error: ").
bool readControlAnswer(std::string_view answer, ControlReply& reply, std::string& error);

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

  /// Appends the descriptors to watch for reading: the listener while a
  /// place is free, the clients', and a timer ready at their deadline.
  void addPollFds(std::vector<pollfd>& fds) const;
  /// Accepts and answers what is ready among `fds` (as poll returned them;
  /// descriptors that are not the server's are passed over).
  void service(const std::vector<pollfd>& fds, const Handler& handler);

  /// The most connections waiting for their request at once.
  static constexpr std::size_t kMaxClients = 8;
  /// The longest request line.
  static constexpr std::size_t kMaxRequest = kMaxControlRequest;
  /// How long a connection holds its place while its request comes.
  static constexpr double kRequestTime = 1.0;

 private:
  // A place held by a connection.  Each place now serves one request and
  // is held until `deadline` at most; a connection kept open for a session
  // of commands would be a place of its own kind, told apart from one that
  // is still to send its first request by what it has sent so far.
  struct Client {
    int fd = -1;
    std::string request;  // the bytes of the request so far
    double deadline = 0;  // its whole request comes by then, or it goes
  };
  void accept();
  void read(Client& client, const Handler& handler);
  void close(Client& client);
  /// Sends the clients whose time is up away.
  void expire(double now);
  /// Sets the timer to the earliest deadline of the clients (off for none).
  void armTimer();

  std::string path_;
  std::string error_;
  int listen_fd_ = -1;
  // A timer descriptor that becomes ready at the first client's deadline,
  // so that any poll loop wakes for it without knowing the server's times.
  int timer_fd_ = -1;
  bool taken_ = false;
  std::vector<Client> clients_;
};

/// Sends one command to the board at `socket_path` and waits for its answer
/// (up to `timeout` seconds).  Returns false when no board of this user's
/// answers there (no socket, one that is a symbolic link or another user's,
/// a listener of another user, no answer in time, an answer longer than
/// kMaxControlAnswer), with the reason in `error`; otherwise true, with the
/// board's reply.
bool controlRequest(const std::string& socket_path, std::string_view command, double timeout,
                    ControlReply& reply, std::string& error);

}  // namespace eepgm
