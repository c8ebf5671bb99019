#pragma once
// The board's control channel: a Unix socket through which a person, a test
// or a script presses Reset and moves the switches while the board runs,
// and a debugger follows the program.
//
// The socket is made with mode 0600 and every peer's user is checked
// (SO_PEERCRED) against the board's own, so no other user can drive it.  A
// request is one line of text; the answer is "ok" or "error: REASON" on its
// first line, then the command's output, and the board closes the
// connection.  Both are bounded: a request line to kMaxControlRequest, an
// answer to kMaxControlAnswer, far above any real one.  The server never
// blocks: the board's poll loop watches its descriptors and calls service()
// for those that are ready, and what a peer does not read at once waits in
// a bounded queue of its own.  A connection holds one of a few places while
// its request comes, for a second at most; one that sends no whole request
// in that time loses its place, and a connection that finds every place
// taken waits in the socket's queue for one to come free.
//
// A connection whose first request is "session" stays open for as many
// commands as it sends, each answered by the status line, the output and a
// line with a single "." (an output line that begins with "." is sent with
// another "." before it).  Sessions have places of their own, so that a
// one-command client (a Reset pressed) always finds one, and no time limit:
// a debugger waits on its user.  "events on" has the board write event
// lines between the answers as things happen ("event stop PC=..."), "events
// sci" adds the bytes the chip sends ("event sci 48 65"), "events off"
// ends them.  A session that does not read what it is sent is dropped when
// its queue reaches kMaxSessionQueue: it never holds the board.
//
// The client (controlRequest, ControlSession) opens only a socket that is
// this user's: the name must be a socket itself, not a symbolic link to
// one, owned by the user, and the process listening on it must run as the
// user too.

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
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

/// The longest queue of answers and events a session may leave unread
/// before it is dropped: a whole answer of the longest kind, and room.
inline constexpr std::size_t kMaxSessionQueue = 2 * kMaxControlAnswer;

/// A session's answer to `reply`: controlAnswer()'s lines, each output line
/// that begins with "." given another, and a line "." at the end.
std::string sessionAnswer(const ControlReply& reply);

/// What a session can be told of as it happens.
enum class ControlEvent : unsigned {
  kStop = 1,  // the CPU came to a stop
  kSci = 2,   // bytes the chip sent on its SCI
};

class ControlServer {
 public:
  using Handler = std::function<ControlReply(std::string_view command)>;
  /// Publishes what happened on the board since it was last called
  /// (publish()); the server calls it before and after each command it
  /// runs, and the loop that serves it calls pollEvents() as time goes.
  using EventSource = std::function<void()>;
  /// Told of what the board's user should know (a session dropped).
  using Notice = std::function<void(const std::string& what)>;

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

  void setEventSource(EventSource source) { source_ = std::move(source); }
  void setNotice(Notice notice) { notice_ = std::move(notice); }

  /// Appends the descriptors to watch: the listener while a place is free,
  /// the clients' (for writing too while they have something queued), and
  /// a timer ready at their deadline or at wakeAt()'s moment.
  void addPollFds(std::vector<pollfd>& fds) const;
  /// Accepts, answers and sends what is ready among `fds` (as poll
  /// returned them; descriptors that are not the server's are passed
  /// over), with the event source asked first.
  void service(const std::vector<pollfd>& fds, const Handler& handler);

  /// True while an open session takes events of `kind`.
  bool wantsEvents(ControlEvent kind) const;
  /// Queues "event " + `text` to each session that takes `kind`, sending
  /// what it can at once; a session that has let kMaxSessionQueue bytes
  /// pile up is dropped.
  void publish(ControlEvent kind, std::string_view text);
  /// Asks the event source for what happened.
  void pollEvents();
  /// Has the timer of addPollFds() ready at `at` too (infinity: not), so
  /// that a loop that would otherwise sleep asks for events then.
  void wakeAt(double at);

  /// The most connections waiting for their request (or sending their one
  /// answer) at once.
  static constexpr std::size_t kMaxClients = 8;
  /// The most sessions open at once, in places of their own.
  static constexpr std::size_t kMaxSessions = 4;
  /// The longest request line.
  static constexpr std::size_t kMaxRequest = kMaxControlRequest;
  /// How long a connection holds its place while its request comes, and
  /// while its one answer goes.
  static constexpr double kRequestTime = 1.0;

 private:
  // A place held by a connection: one that is still to send its first
  // request, or to take its one answer, until `deadline`; or a session,
  // which keeps its place till it ends.
  struct Client {
    int fd = -1;
    std::string request;  // the bytes of requests not yet run
    double deadline = 0;  // its whole request comes (its answer goes) by then, or it goes
    bool session = false;
    unsigned events = 0;   // the ControlEvent kinds it takes
    std::string out;       // what it has yet to be sent
    bool closing = false;  // it goes once `out` is sent
  };
  void accept();
  void read(Client& client, const Handler& handler);
  /// Runs the whole requests `client` has sent (`ended`: and the bytes up
  /// to its end); false when it is gone or going.
  bool process(Client& client, bool ended, const Handler& handler);
  /// Runs one request of `client`'s; false when the connection is to end
  /// once its answer is sent.
  bool run(Client& client, const RequestFrame& frame, const Handler& handler);
  /// Has the handler run `command`, with the event source asked before it
  /// and after its answer is queued by `answer`.
  void runCommand(Client& client, const std::string& command, const Handler& handler,
                  std::string (*answer)(const ControlReply&));
  /// `client` is to go once what it is owed is sent (within kRequestTime).
  void end(Client& client);
  /// Queues `bytes` for `client` and sends what the socket takes now.
  void queue(Client& client, std::string_view bytes);
  /// Sends what `client` has queued, as far as its socket takes it.
  void flush(Client& client);
  void close(Client& client);
  /// Sends the clients whose time is up away.
  void expire(double now);
  /// Sets the timer to the earliest deadline of the clients and the wake
  /// (off for none).
  void armTimer();
  std::size_t sessions() const;

  std::string path_;
  std::string error_;
  int listen_fd_ = -1;
  // A timer descriptor that becomes ready at the first client's deadline,
  // so that any poll loop wakes for it without knowing the server's times.
  int timer_fd_ = -1;
  bool taken_ = false;
  std::vector<Client> clients_;
  EventSource source_;
  Notice notice_;
  double wake_ = std::numeric_limits<double>::infinity();
  bool in_source_ = false;  // the event source runs (no command meanwhile)
};

/// Sends one command to the board at `socket_path` and waits for its answer
/// (up to `timeout` seconds).  Returns false when no board of this user's
/// answers there (no socket, one that is a symbolic link or another user's,
/// a listener of another user, no answer in time, an answer longer than
/// kMaxControlAnswer), with the reason in `error`; otherwise true, with the
/// board's reply.
bool controlRequest(const std::string& socket_path, std::string_view command, double timeout,
                    ControlReply& reply, std::string& error);

/// True when a board of this user's listens at `socket_path`, answering or
/// not: its socket is this user's, and it takes a connection at once from
/// a listener of this user's, or its queue of connections is full.  Asks
/// nothing and never waits; false with the reason otherwise (nothing
/// there, nothing listening, another user's).
bool boardListens(const std::string& socket_path, std::string& error);

/// A session with a board: one connection for many commands, and the
/// events the board sends on it between the answers.  For a program that
/// follows the board (an editor's debugger): it may watch fd() in its own
/// poll loop and call receive(0) when it is ready.
class ControlSession {
 public:
  ControlSession() = default;
  ~ControlSession() { close(); }
  ControlSession(const ControlSession&) = delete;
  ControlSession& operator=(const ControlSession&) = delete;
  /// The connection goes with a move; the one moved from is closed.
  ControlSession(ControlSession&& other) noexcept { *this = std::move(other); }
  ControlSession& operator=(ControlSession&& other) noexcept;

  /// Opens a session with the board at `socket_path` (a board of this
  /// user's, as controlRequest() checks), waiting up to `timeout` seconds
  /// for it to take the session; false with the reason otherwise.
  bool open(const std::string& socket_path, double timeout, std::string& error);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  /// Sends one command (a line), not waiting for its answer: answers come
  /// in the order of their commands.
  bool send(std::string_view command, std::string& error);
  /// Reads what the board has sent, waiting up to `timeout` seconds for
  /// something to come (0: only what is there).  False when the board ended
  /// the session or sent what is no answer of its, with the reason; the
  /// session is then closed (answers and events that came before it stay
  /// to be taken).
  bool receive(double timeout, std::string& error);
  /// The oldest answer that came whole and was not taken yet.
  bool takeAnswer(ControlReply& reply);
  /// The oldest event line not taken yet, without its "event " ("stop
  /// PC=0812 ...", "sci 48 65").
  bool takeEvent(std::string& event);
  /// What came, answers and events in the order they came.
  struct Received {
    bool is_event = false;
    std::string event;   // an event's line, without its "event "
    ControlReply reply;  // an answer
  };
  /// The oldest answer or event not taken yet.
  bool takeNext(Received& received);

  /// Sends `command` and waits up to `timeout` seconds for the oldest
  /// answer not taken (its own, when every earlier one was taken); events
  /// that come meanwhile are kept for takeEvent().  An answer that does
  /// not come in time is given up on: the session stays open, and that
  /// answer, when it comes late, is dropped, so that the answers of later
  /// commands are still theirs.
  bool request(std::string_view command, double timeout, ControlReply& reply, std::string& error);
  /// Waits up to `timeout` seconds for an event; false with `error` empty
  /// when none came in time.
  bool waitEvent(double timeout, std::string& event, std::string& error);

 private:
  /// Takes the whole lines of `in_` apart into answers and events.
  bool parse(std::string& error);
  /// The answer in `answer_` came whole: kept, or dropped when its
  /// command was given up on.
  void answerCame();

  int fd_ = -1;
  std::string name_;  // the socket's path, for the reasons
  std::string in_;    // bytes of lines still to come whole
  bool in_answer_ = false;
  ControlReply answer_;  // the answer whose lines are coming
  std::deque<Received> received_;
  std::size_t answers_ = 0;  // of received_
  // Commands are counted as they are sent and answers as they come, in
  // the same order: the numbers of the commands whose answers were given
  // up on, to be dropped when they come.
  std::uint64_t sent_ = 0;
  std::uint64_t answered_ = 0;
  std::deque<std::uint64_t> given_up_;
};

}  // namespace eepgm
