// eepgm-board: the simulated programming board on a pty, so that a program
// reaches it through a real serial device and the termios path.
//
// It makes a pty, prints the slave's path on stdout (and links it where
// --link says) and serves the board on it until SIGINT or SIGTERM.  A
// client's open of the slave is the PC opening its port; the chip is reset
// only when Reset is pressed (eepgm presses it at the start of its reset
// wait).  A control socket beside the link (host/control_channel.h) takes
// the board's buttons and switches as commands, and --ctl sends one.
// SIGUSR1 presses the Reset switch.
//
// How the opens are seen: while no process holds the slave open, the
// master polls POLLHUP.  The board opens the slave once when it makes the
// pty, to put it in raw mode (a pty keeps its settings across opens as long
// as the master is open), and then holds no slave fd itself, so that the
// hang-up state tells whether a client is there.  POLLHUP cannot be waited
// away, so the master is polled only while a client is there; inotify on the
// slave's device node reports each open and close, and counting them also
// catches a close followed by a new open too fast for the hang-up to be
// seen.  (Without inotify the hang-up state is looked at every 50 ms.)
// Bytes that would wait in the pty for a client that is not there are never
// written, and the ones a client left unread at its close are thrown away.
//
// A pty keeps 8 data bits and no parity whatever the client asks, so the
// line is served as 8 data bits, no parity, at the client's baud rate and
// stop bits, read from the pty's settings.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "board/options.h"
#include "chip/text.h"
#include "dap/server.h"
#include "host/clock_posix.h"
#include "host/control_channel.h"
#include "host/waiter_posix.h"
#include "wiring/board_commands.h"
#include "wiring/board_events.h"

namespace {

using eepgm::board::Board;
using eepgm::board::Config;
using eepgm::chip::LineFormat;

// Without inotify, how often a hung-up pty is looked at for a client.
constexpr double kFallbackLook = 0.05;
// The most bytes kept for a client that does not read them.  A serial line
// does not wait for the PC: what the PC's buffer cannot hold is lost, and
// so is what comes beyond this (a few seconds of the fastest line).
constexpr std::size_t kMaxPending = 64 * 1024;

// Exit status for a bad option, as for every program of the project.
constexpr int kCannotStart = 4;

// The usage text around the option words and the commands, which come from
// their tables (board/options.h, wiring/board_commands.h).
std::string usageText() {
  return "usage: eepgm-board [--link PATH] [--panel] [--no-ctl] [--WORD | --WORD=VALUE]...\n"
         "       eepgm-board --ctl LINK|sim COMMAND [ARGS]\n"
         "       eepgm-board --ctl LINK|sim session\n"
         "       eepgm-board --dap   (a debug adapter for editors on stdin and stdout)\n"
         "Serves the simulated MC68HC805B6 programming board on a new pty and prints\n"
         "the pty's path.  The words (also in EEPGM_BOARD, without the dashes):\n" +
         eepgm::board::optionUsage("--") +
         eepgm::twoColumns("  --panel",
                           "the board's panel on this terminal (also when it runs in the "
                           "terminal's foreground): the switches, the chip's state, keys r "
                           "(Reset), s (User/Bootstrap), e (Erase), : (a command)",
                           33, 79) +
         eepgm::twoColumns("  --no-ctl",
                           "no control socket beside the link (Reset by SIGUSR1 or the panel); "
                           "without it, a board that cannot make its socket does not start",
                           33, 79) +
         std::string(eepgm::board::optionNote()) + "\n" +
         "SIGUSR1 presses the Reset switch; SIGINT and SIGTERM save the EEPROM and end.\n"
         "With --link, a control socket LINK.ctl (mode 0600, for this user alone) takes\n"
         "commands while the board runs; --ctl sends one and prints the answer: status\n"
         "0, 1 when the board refused it (the reason on stderr), 4 when no board answers.\n"
         "LINK sim is the built-in board of a running eepgm.  --ctl LINK session sends\n"
         "each line of its input as a command on one connection and prints the answers\n"
         "(each ending in a line \".\") and, after \"events on\" (stops) or \"events sci\"\n"
         "(stops and the chip's SCI bytes), the events as they come.  The commands:\n" +
         eepgm::board::boardCommandHelp("  ") +
         "Exit status: 0 ended by SIGINT or SIGTERM (or --help), 1 the board failed\n"
         "(no pty, the link cannot be made), 4 could not start (a bad option, no\n"
         "control socket, an EEPROM file another board holds or that is no regular\n"
         "file).\n";
}

int baudOf(speed_t s) {
  struct Rate {
    speed_t code;
    int baud;
  };
  static constexpr Rate kRates[] = {
      {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
      {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
      {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
      {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
  };
  for (const Rate& r : kRates)
    if (r.code == s) return r.baud;
  return 9600;
}

/// The line as the client has set the pty: 8 data bits, no parity, its baud
/// rate and stop bits (9600 when they cannot be read).
LineFormat clientFormat(int master) {
  LineFormat f;
  termios t;
  if (::tcgetattr(master, &t) != 0) return f;
  f.baud = baudOf(::cfgetospeed(&t));
  f.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return f;
}

/// True while no process holds the slave open.
bool hungUp(int master) {
  pollfd p{master, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

/// The board's face in a terminal of its own: one status line with the
/// switches and what the chip is doing, and single keys for the buttons:
/// r Reset, s the User/Bootstrap switch, e the Erase switch, and ':' for a
/// typed control command (the control channel's commands).  The terminal is
/// put in non-canonical mode without echo while it runs (Ctrl-C still
/// ends the board) and given back as it was.
class Panel {
 public:
  explicit Panel(int in, int out) : in_(in), out_(out) {
    if (::tcgetattr(in_, &saved_) == 0) {
      termios t = saved_;
      t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      restore_ = ::tcsetattr(in_, TCSANOW, &t) == 0;
    }
    write(
        "eepgm-board: r = Reset, s = User/Bootstrap switch, e = Erase switch,\n"
        "             : = a command (help lists them), Ctrl-C = end\n");
  }
  ~Panel() {
    write("\n");
    if (restore_) ::tcsetattr(in_, TCSANOW, &saved_);
  }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  int fd() const { return in_; }
  /// When the line should next be drawn again without a key (the program
  /// counter moves while the chip runs).
  double nextDraw(const Board& board, double now) const {
    return board.programRunning() ? std::max(now, drawn_at_ + kRefresh) : kNoTime;
  }
  /// Takes the keys waiting on the terminal.
  void readKeys(Board& board, double now) {
    char buf[256];
    const ssize_t n = ::read(in_, buf, sizeof buf);
    for (ssize_t i = 0; i < n; ++i) key(board, buf[i], now);
  }
  /// Draws the status line when it has changed or is due.
  void draw(Board& board, double now) {
    if (typing_) return;
    const std::string line = statusLine(board);
    if (line == shown_ && now < drawn_at_ + kRefresh) return;
    write("\r\x1b[K" + line);
    shown_ = line;
    drawn_at_ = now;
  }

 private:
  static constexpr double kRefresh = 0.5;
  static constexpr double kNoTime = std::numeric_limits<double>::infinity();

  static std::string statusLine(Board& board) {
    const Config& c = board.config();
    std::string line = std::string("switch: ") + (c.bootstrap ? "Bootstrap" : "User") +
                       "  erase: " + (c.erase ? "on" : "off") + "  chip: ";
    // What the status command says (running, waiting, halted, stopped or
    // bootstrap), and where a program of its own is.
    const std::string status = eepgm::board::runBoardCommand(board, "status", 0).text;
    const std::size_t chip = status.find("chip=");
    line += status.substr(chip + 5, status.find('\n', chip) - chip - 5);
    if (board.programRunning()) {
      char at[16];
      std::snprintf(at, sizeof at, " at $%04X", board.programCounter());
      line += at;
    }
    if (!board.keepFault().empty()) line += "  NOT KEPT: " + board.keepFault();
    return line;
  }

  void key(Board& board, char k, double now) {
    if (typing_) {
      if (k == '\r' || k == '\n') {
        typing_ = false;
        const eepgm::ControlReply r = eepgm::board::runBoardCommand(board, command_, now);
        write("\n" + std::string(r.ok ? "ok" : "error: ") + (r.ok ? "" : r.text) + "\n");
        if (r.ok && !r.text.empty()) write(r.text);
        command_.clear();
        shown_.clear();
      } else if (k == 127 || k == 8) {
        if (!command_.empty()) {
          command_.pop_back();
          write("\b \b");
        }
      } else if (k == 27) {
        typing_ = false;
        command_.clear();
        shown_.clear();
      } else if (static_cast<unsigned char>(k) >= 32 && command_.size() < 200) {
        command_ += k;
        write(std::string(1, k));
      }
      return;
    }
    switch (k) {
      case 'r':
      case 'R':
        board.reset(now);
        break;
      case 's':
      case 'S':
        board.config().bootstrap = !board.config().bootstrap;
        break;
      case 'e':
      case 'E':
        board.config().erase = !board.config().erase;
        break;
      case ':':
        typing_ = true;
        write("\r\x1b[K:");
        break;
      default:
        break;
    }
  }

  void write(const std::string& text) const {
    std::size_t at = 0;
    while (at < text.size()) {
      const ssize_t w = ::write(out_, text.data() + at, text.size() - at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      at += static_cast<std::size_t>(w);
    }
  }

  int in_, out_;
  termios saved_{};
  bool restore_ = false;
  bool typing_ = false;
  std::string command_;
  std::string shown_;
  double drawn_at_ = -1e9;
};

class PtyBoard {
 public:
  PtyBoard(Config config) : board_(std::move(config)) {}
  ~PtyBoard();

  /// Makes the pty; false with a message on stderr on failure.
  bool open();
  const std::string& slavePath() const { return slave_; }
  /// Why the board cannot start ("" when it can): its EEPROM file is held
  /// by another board, is no regular file or cannot be read, or the
  /// symbols it was given cannot be loaded.
  const std::string& startError() const {
    return board_.lastError().empty() ? board_.symbolsError() : board_.lastError();
  }
  /// Serves the board until a signal ends it, and its control channel
  /// when there is one.
  int run(int signal_fd, eepgm::ControlServer* control, Panel* panel);

 private:
  void clientCame(double now);
  void clientGone(double now);
  /// Follows the opens and closes of the slave that inotify reports.
  void watchOpens(double now);
  void readClient(double now);
  void writeClient(double now);

  Board board_;
  int master_ = -1;
  int inotify_ = -1;
  int opens_ = 0;  // open file descriptions of the slave, as inotify counts them
  std::string slave_;
  bool client_ = false;
  LineFormat format_;
  std::string pending_;  // bytes for the client that the pty could not take yet
};

PtyBoard::~PtyBoard() {
  if (inotify_ >= 0) ::close(inotify_);
  if (master_ >= 0) ::close(master_);
}

bool PtyBoard::open() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    std::fprintf(stderr, "eepgm-board: cannot make a pty: %s\n", std::strerror(errno));
    return false;
  }
  slave_ = ::ptsname(master_);
  // Raw mode is set once, on the slave, before any client comes: bytes
  // pass unchanged and nothing is echoed back into the line.
  int slave = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    std::fprintf(stderr, "eepgm-board: cannot open %s: %s\n", slave_.c_str(), std::strerror(errno));
    return false;
  }
  termios t;
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&t, B9600);
  ::cfsetospeed(&t, B9600);
  ::tcsetattr(slave, TCSANOW, &t);
  ::close(slave);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ >= 0 && ::inotify_add_watch(inotify_, slave_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    ::close(inotify_);
    inotify_ = -1;
  }
  return true;
}

void PtyBoard::clientCame(double now) {
  client_ = true;
  format_ = clientFormat(master_);
  pending_.clear();
  board_.connect(format_, now);
}

void PtyBoard::clientGone(double now) {
  // What the client wrote before it closed reached the chip; what the chip
  // answers to it now reaches no one.
  readClient(now);
  client_ = false;
  pending_.clear();
  board_.disconnect(now);
  // What the client left unread would reach the next one.
  ::tcflush(master_, TCOFLUSH);
  if (!board_.lastError().empty())
    std::fprintf(stderr, "eepgm-board: %s\n", board_.lastError().c_str());
}

void PtyBoard::readClient(double now) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      board_.send(std::string_view(buf, static_cast<std::size_t>(n)), now);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: all read; EIO: the client has gone.
    return;
  }
}

void PtyBoard::writeClient(double now) {
  if (std::size_t n = board_.available(now)) {
    const std::string bytes = board_.receive(n, now);
    const std::size_t room = kMaxPending - std::min(kMaxPending, pending_.size());
    pending_.append(bytes, 0, std::min(room, bytes.size()));
  }
  while (!pending_.empty()) {
    ssize_t w = ::write(master_, pending_.data(), pending_.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // the pty is full: POLLOUT says when to go on
    pending_.erase(0, static_cast<std::size_t>(w));
  }
}

void PtyBoard::watchOpens(double now) {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = ::read(inotify_, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        // Events were lost: start again from what the pty says.
        opens_ = hungUp(master_) ? 0 : 1;
        if (client_ && opens_ == 0) clientGone(now);
        if (!client_ && opens_ > 0) clientCame(now);
      }
      if (e->mask & IN_OPEN) {
        if (opens_++ == 0) {
          // A close and a new open that came too fast for the hang-up to
          // be seen still make a new session.
          if (client_) clientGone(now);
          clientCame(now);
        }
      }
      if ((e->mask & IN_CLOSE) && opens_ > 0 && --opens_ == 0 && client_) clientGone(now);
    }
  }
}

int PtyBoard::run(int signal_fd, eepgm::ControlServer* control, Panel* panel) {
  if (control != nullptr)
    control->setEventSource(
        [&] { eepgm::board::publishBoardEvents(board_, *control, eepgm::monotonicNow()); });
  for (;;) {
    double now = eepgm::monotonicNow();
    // Without inotify the hang-up state alone tells when a client comes.
    if (inotify_ < 0 && !client_ && !hungUp(master_)) clientCame(now);
    if (client_) {
      LineFormat f = clientFormat(master_);
      if (!(f == format_)) {
        format_ = f;
        board_.setFormat(f, now);
      }
      writeClient(now);
    }

    if (panel != nullptr) panel->draw(board_, now);
    double next = board_.nextEvent(now);
    // A stop or the program's bytes, told to the sessions that follow the
    // board as soon as the board's time reaches them.
    if (control != nullptr) control->pollEvents();
    if (panel != nullptr) next = std::min(next, panel->nextDraw(board_, now));
    std::vector<pollfd> fds = {{signal_fd, POLLIN, 0},
                               {inotify_, POLLIN, 0},
                               {-1, 0, 0},
                               {panel != nullptr ? panel->fd() : -1, POLLIN, 0}};
    if (control != nullptr) control->addPollFds(fds);
    if (client_)
      fds[2] = {master_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0};
    if (inotify_ < 0 && !client_) next = std::min(next, now + kFallbackLook);
    timespec ts;
    int r = ::ppoll(fds.data(), fds.size(), eepgm::pollTimeout(next, now, ts), nullptr);
    if (r < 0 && errno != EINTR) {
      std::perror("eepgm-board: poll");
      return 1;
    }
    now = eepgm::monotonicNow();
    // Opens first: a Reset pressed just after a client opened is its.
    if (inotify_ >= 0 && (fds[1].revents & POLLIN)) watchOpens(now);
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo si;
      if (::read(signal_fd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
        if (si.ssi_signo == SIGUSR1) {
          board_.reset(now);
        } else {
          if (client_) board_.disconnect(now);
          board_.save();
          return 0;
        }
      }
    }
    if (client_ && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      readClient(now);
      if (hungUp(master_)) {
        // Every opener has gone; their close events, still to come, are
        // counted for nothing.
        opens_ = 0;
        clientGone(now);
      }
    }
    if (panel != nullptr && (fds[3].revents & POLLIN)) panel->readKeys(board_, now);
    if (control != nullptr && r > 0)
      control->service(fds, [&](std::string_view command) {
        return eepgm::board::runBoardCommand(board_, command, eepgm::monotonicNow());
      });
  }
}

// The control socket for a link given on the command line, or of the
// built-in board for "sim".
std::string socketForLink(const std::string& link) {
  if (link == "sim") return eepgm::builtInControlSocketPath();
  return eepgm::controlSocketPath(link);
}

// A command as the board is to take it: a trace's or a program's file is
// named to the board, whose folder is not ours.
std::string forTheBoard(const std::vector<std::string>& words) {
  std::string command;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) command += ' ';
    const bool file =
        (i == 2 && words[0] == "trace" && words[1] == "on") || (i == 1 && words[0] == "symbols");
    command += file ? eepgm::absoluteFromCwd(words[i]) : words[i];
  }
  return command;
}

// eepgm-board --ctl LINK session: commands from standard input, a line
// each, on one connection; the answers (each ending in a line ".") and the
// events on standard output as they come.  Ends at the input's end, once
// every command is answered.
int sessionCommand(const std::string& socket) {
  eepgm::ControlSession session;
  std::string error;
  if (!session.open(socket, 10, error)) {
    std::fprintf(stderr, "eepgm-board: %s\n", error.c_str());
    return 4;
  }
  std::string typed;
  bool input_ended = false;
  long unanswered = 0;
  for (;;) {
    for (eepgm::ControlSession::Received r; session.takeNext(r);) {
      if (r.is_event) {
        std::printf("event %s\n", r.event.c_str());
        continue;
      }
      --unanswered;
      if (r.reply.ok)
        std::printf("ok\n%s.\n", r.reply.text.c_str());
      else
        std::printf("error: %s\n.\n", r.reply.text.c_str());
    }
    std::fflush(stdout);
    if (!session.isOpen()) {
      std::fprintf(stderr, "eepgm-board: %s\n", error.c_str());
      return 4;
    }
    if (input_ended && unanswered <= 0) return 0;
    pollfd fds[2] = {{input_ended ? -1 : STDIN_FILENO, POLLIN, 0}, {session.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return 4;
    if (fds[1].revents != 0) session.receive(0, error);
    if (fds[0].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input_ended = true;
      if (!typed.empty()) typed += '\n';
    } else {
      typed.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::size_t eol; (eol = typed.find('\n')) != std::string::npos;) {
      std::vector<std::string> words;
      std::string word;
      for (char c : typed.substr(0, eol) + " ") {
        if (c == ' ' || c == '\t' || c == '\r') {
          if (!word.empty()) words.push_back(std::move(word));
          word.clear();
        } else {
          word += c;
        }
      }
      typed.erase(0, eol + 1);
      if (words.empty()) continue;
      if (!session.send(forTheBoard(words), error)) break;
      ++unanswered;
    }
  }
}

// The longest --ctl waits for a command's answer, and for the stop after
// one that lets the CPU run.
constexpr double kControlWait = 10;
// How often it looks for that stop.
constexpr double kStopLook = 0.05;

// After continue, next, finish or until: waits for the CPU to stop and
// prints why and its registers, or says it still runs.  A continue with no
// breakpoint or watch set runs on, so it is not waited for.
int waitForStop(const std::string& socket, const std::string& name) {
  const auto ask = [&](const std::string& command, eepgm::ControlReply& reply) {
    std::string error;
    if (eepgm::controlRequest(socket, command, kControlWait, reply, error) && reply.ok) return true;
    std::fprintf(stderr, "eepgm-board: %s\n", reply.ok ? error.c_str() : reply.text.c_str());
    return false;
  };
  eepgm::ControlReply reply;
  if (name == "continue") {
    eepgm::ControlReply watches;
    if (!ask("break", reply) || !ask("watch", watches)) return kCannotStart;
    if (reply.text.empty() && watches.text.empty()) return 0;
  }
  const double until = eepgm::monotonicNow() + kControlWait;
  for (;;) {
    if (!ask("status", reply)) return kCannotStart;
    const std::size_t stop = reply.text.find("\nstop: ");
    if (reply.text.find(" chip=stopped") != std::string::npos && stop != std::string::npos) {
      const std::string line =
          reply.text.substr(stop + 7, reply.text.find('\n', stop + 1) - stop - 7);
      eepgm::ControlReply regs;
      if (!ask("regs", regs)) return kCannotStart;
      std::printf("%s\n%s", line.c_str(), regs.text.c_str());
      return 0;
    }
    if (eepgm::monotonicNow() >= until) break;
    ::usleep(static_cast<useconds_t>(kStopLook * 1e6));
  }
  std::printf("the CPU is still running (no stop within %.0f s)\n", kControlWait);
  return 0;
}

// eepgm-board --ctl LINK COMMAND...: one command to a running board.
int controlCommand(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "session")
    return sessionCommand(socketForLink(argv[0]));
  if (argc < 2) {
    std::fputs("usage: eepgm-board --ctl LINK COMMAND [ARGS]  (COMMAND help lists them)\n", stderr);
    return 4;
  }
  const std::string_view name = argv[1];
  const std::string command = forTheBoard(std::vector<std::string>(argv + 1, argv + argc));
  eepgm::ControlReply reply;
  std::string error;
  const std::string socket = socketForLink(argv[0]);
  if (!eepgm::controlRequest(socket, command, kControlWait, reply, error)) {
    std::fprintf(stderr, "eepgm-board: %s\n", error.c_str());
    return 4;
  }
  if (!reply.ok) {
    std::fprintf(stderr, "eepgm-board: %s\n", reply.text.c_str());
    return 1;
  }
  std::fputs(reply.text.c_str(), stdout);
  if (name == "continue" || name == "next" || name == "finish" || name == "until")
    return waitForStop(socket, std::string(name));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Config config;
  config.line_timing = true;
  config.keep_wire = false;
  config.eeprom_file = eepgm::board::defaultEepromFile();
  std::string link;
  bool want_panel = false;
  bool want_control = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--panel") {
      want_panel = true;
      continue;
    }
    if (arg == "--no-ctl") {
      want_control = false;
      continue;
    }
    if (arg == "--ctl") return controlCommand(argc - i - 1, argv + i + 1);
    if (arg == "--dap") return eepgm::dap::serveDebugAdapter(STDIN_FILENO, STDOUT_FILENO);
    if (arg == "--help" || arg == "-h") {
      std::fputs(usageText().c_str(), stdout);
      return 0;
    }
    if (arg == "--link" && i + 1 < argc) {
      link = argv[++i];
      continue;
    }
    // --symbols FILE as --symbols=FILE, as --link takes its path.
    if (arg == "--symbols" && i + 1 < argc) {
      std::string error;
      eepgm::board::applyOption(config, "symbols=" + std::string(argv[++i]), error);
      continue;
    }
    if (arg.starts_with("--link=")) {
      link = std::string(arg.substr(7));
      continue;
    }
    std::string error;
    if (!arg.starts_with("--") || !eepgm::board::applyOption(config, arg.substr(2), error)) {
      std::fprintf(stderr, "eepgm-board: %s\n%s",
                   error.empty() ? ("unknown argument " + std::string(arg)).c_str() : error.c_str(),
                   usageText().c_str());
      return kCannotStart;
    }
  }

  // The signals are taken through a descriptor, so that the loop's poll is
  // the one place that waits.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&signals, s);
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);
  int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (signal_fd < 0) {
    std::perror("eepgm-board: signalfd");
    return 1;
  }
  // A client that goes away while we write must not end us.
  ::signal(SIGPIPE, SIG_IGN);

  PtyBoard board(config);
  // Before anything is made: another board's EEPROM file, or one that is
  // no regular file (a device, a FIFO), is never written.
  if (!board.startError().empty()) {
    std::fprintf(stderr, "eepgm-board: %s\n", board.startError().c_str());
    return kCannotStart;
  }
  if (!board.open()) return 1;
  // The control channel lives beside the link (without a link there is no
  // name a client could find it by), and is made first: a client that reads
  // the path below finds it there, and a board already serving this link
  // keeps it.
  // A board without the socket it was asked for does not start: a client
  // would find nothing, or what another put there, in its place.
  std::unique_ptr<eepgm::ControlServer> control;
  if (!link.empty() && want_control) {
    control = std::make_unique<eepgm::ControlServer>(socketForLink(link));
    if (!control->ok()) {
      std::fprintf(stderr, "eepgm-board: no control socket: %s%s\n", control->error().c_str(),
                   control->taken() ? "" : " (--no-ctl runs the board without one)");
      return kCannotStart;
    }
    control->setNotice(
        [](const std::string& what) { std::fprintf(stderr, "eepgm-board: %s\n", what.c_str()); });
  }
  if (!link.empty()) {
    // A link left by an earlier run is replaced; anything else is not ours.
    struct stat st;
    if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link.c_str());
    if (::symlink(board.slavePath().c_str(), link.c_str()) != 0) {
      std::fprintf(stderr, "eepgm-board: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::printf("%s\n", board.slavePath().c_str());
  std::fflush(stdout);

  // The panel, in a terminal of the board's own: asked for, or the board
  // runs in the foreground of the terminal on its standard input.  Started
  // in the background (&), it draws nothing and reads no key.
  std::unique_ptr<Panel> panel;
  if (want_panel || (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()))
    if (::isatty(STDIN_FILENO)) panel = std::make_unique<Panel>(STDIN_FILENO, STDERR_FILENO);
  int status = board.run(signal_fd, control.get(), panel.get());
  panel.reset();
  control.reset();
  if (!link.empty()) {
    // Only our own link goes.
    char target[4096];
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && board.slavePath() == std::string_view(target, static_cast<std::size_t>(n)))
      ::unlink(link.c_str());
  }
  return status;
}
