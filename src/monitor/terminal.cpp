#include "monitor/terminal.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "monitor/capture.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/host_text.h"
#include "platform/keys.h"

namespace eepgm {

namespace {

// The line parameters offered when `br` holds none.
constexpr std::string_view kDefaultParams = "9600,E,7,1";
// What follows the line parameters in the port text: CTS, DSR and CD not
// waited for, every byte passed unchanged.
constexpr std::string_view kPortOptions = ",CS,DS,CD,BIN";
// Asks the chip to stop sending.
constexpr char kXoff = 19;
// Lets the chip send again.
constexpr char kXon = 17;
// More bytes than this waiting at the start of a drain pass send XOFF.
constexpr std::size_t kFlowThreshold = 128;
// Fewer bytes than this, found alone, are left to gather for the line time
// of this many bytes before a drain pass takes them...
constexpr std::size_t kGatherBytes = 16;
// ...for this long at most (a slow line gathers fewer)...
constexpr double kGatherMostSeconds = 0.004;
// ...and only on a line on which the threshold's bytes take at least this
// long, so that a late wake-up on a loaded machine is far from XOFF.
constexpr double kGatherThresholdSeconds = 0.008;

// The terminal screen: received text scrolls in rows 1 to 23 above a rule
// and the status line.
constexpr int kTextBottom = 23;
constexpr int kRuleRow = 24;
constexpr int kStatusRow = 25;
constexpr int kStatusCol = 10;
constexpr std::string_view kStatusLine = "F10 = exit       F5 = echo toggle       echo = off";
// Where the status line shows the local echo's state.
constexpr int kEchoCol = 57;
// Where the status line shows the board's User/Bootstrap switch, on a port
// whose board tells it.
constexpr int kSwitchCol = 63;
// How often a port that went away is looked for again.
constexpr double kReconnectRetry = 0.25;

std::string makePortSpec(const std::string& params) {
  return "COM1: " + params + std::string(kPortOptions);
}

// The terminal parameter screen; returns the answer of its line input.
std::string askParameters(Console con, const std::string& curparams) {
  Screen& s = con.screen;
  s.locate(5, 26);
  s.print("Async TTY Program");
  s.locate(7, 23);
  s.print("Parameters: " + curparams);
  s.locate(9, 10);
  s.print("Enter new parameters, <Return> for no change, or Q to quit: ");
  s.locate(10, 10);
  return lineInput(con);
}

// The error handler's case for a port text the port cannot parse while
// `modname` is "terminal": offers the default line parameters (and sets
// `br` to them), asks for new ones and rebuilds `newparams` and `portspec`.
// Returns false when the user answered q (go to the main menu), true when
// the port open is to be tried again.
bool terminalParameterCase(Console con, State& st) {
  Screen& s = con.screen;
  s.clear();
  st.curparams = kDefaultParams;
  st.settings.br = kDefaultParams;
  s.setRegion(1, Screen::kRows);
  s.locate(7, 10);
  s.print("Error: incorrect format used");
  s.locate(9, 10);
  s.print("Format is: \"br,parity,data bits,stop bits\"");
  s.locate(11, 10);
  s.print("Default parameters = " + st.curparams);
  s.locate(13, 10);
  s.print("Enter new parameters, <Return> for default, q to quit: ");
  s.locate(14, 10);
  st.newparams = lineInput(con);
  if (st.newparams.empty()) {
    st.newparams = st.curparams;
  } else if (upper(st.newparams) == "Q") {
    return false;
  } else {
    st.settings.br = st.newparams;
  }
  st.portspec = makePortSpec(st.newparams);
  s.clear();
  return true;
}

// The port-open step.  A port text the port cannot parse gets the error
// handler's parameter screen and the open is tried again with what the user
// typed there.  Returns false when the user answered q there.
bool openPort(Console con, Serial& serial, Files& files, State& st) {
  for (;;) {
    try {
      serial.open(st.portspec);
      return true;
    } catch (const DosError& e) {
      if (e.number() != dos::kBadFileName) throw;
      closeAll(serial, files);
      if (!terminalParameterCase(con, st)) return false;
    }
  }
}

// The terminal in use: the status line, the echo switch and the flow of
// bytes both ways.
class Session {
 public:
  Session(Console con, Serial& port, BoardControls* controls, Clock& clock, AppendFiles* appends,
          const TerminalCapture& setup, std::string portspec, bool gather)
      : con_(con),
        s_(con.screen),
        port_(port),
        controls_(controls),
        clock_(clock),
        setup_(setup),
        portspec_(std::move(portspec)),
        capture_(con.screen, clock, appends, setup) {
    // A byte is some ten bits on the line, its start and stop bits included.
    const double byte_seconds = 10.0 / parsePortSpec(portspec_).baud;
    if (gather && byte_seconds * kFlowThreshold >= kGatherThresholdSeconds)
      gather_seconds_ = std::min(byte_seconds * kGatherBytes, kGatherMostSeconds);
  }

  void drawFrame() {
    s_.locate(kStatusRow, kStatusCol);
    s_.print(kStatusLine);
    echo_ = false;
    if (BoardControls* c = controls()) showSwitch(c->bootstrapSwitch());
    drawRule();
    s_.setRegion(1, kTextBottom);
    s_.locate(1, 1);
    // The DOS program opens the screen as an output device here; on this
    // machine received bytes go to Screen::deviceWrite, so there is nothing
    // to open.
    flow_stopped_ = false;
  }

  // Blanks the status line, the cursor staying where it is.
  void clearStatusLine() {
    int row = s_.row();
    int col = s_.col();
    s_.locate(kStatusRow, 1);
    s_.print(std::string(Screen::kCols - 1, ' '));
    s_.locate(row, col);
  }

  // Runs until F10, or ESC while the port is away.
  void run() {
    for (;;) {
      try {
        session();
        return;
      } catch (const PortLost&) {
        if (!setup_.reconnect) throw;
        if (!waitForPort()) return;
      }
    }
  }

 private:
  // The terminal until F10.
  void session() {
    sayComplaint();
    for (;;) {
      std::string k = con_.keyboard.poll();
      bool had_key = !k.empty();
      if (key::isExtended(k, key::kF10)) {
        // The chip is not left held back by an XOFF of this session.
        resumeChip();
        return;
      }
      if (had_key && notice_shown_) drawStatus();
      if (key::isExtended(k, key::kF5)) {
        toggleEcho();
        k.clear();
      }
      if (setup_.keys && switchCapture(k)) k.clear();
      // The buttons of a board the program reaches; a real board has its
      // own, and these keys go to the chip as any other.
      BoardControls* c = controls();
      if (c != nullptr && key::isExtended(k, key::kF12)) {
        c->pressReset();
        k.clear();
      }
      if (c != nullptr && c->movesSwitch() && key::isExtended(k, key::kF11)) {
        showSwitch(c->moveBootstrapSwitch());
        k.clear();
      }
      if (!k.empty()) {
        port_.write(k);
        // The hex view shows what came only.
        if (echo_ && !capture_.hex()) s_.deviceWrite(k);
      }
      // One pass of the drain, then the wait: the keyboard is read between
      // passes, so that no flood keeps a key from the chip or F10 from
      // leaving, and the wait says when it has a key.
      const std::size_t n = port_.waiting();
      if (!had_key && gather(n)) continue;
      gathered_ = false;
      if (n > 0) drain();
      if (!had_key && port_.waiting() == 0) con_.waiter.wait(kNever);
    }
  }

  // F6, F7 and F8 switch the hex view, the log and the timestamps; true
  // when `k` was one of them.
  bool switchCapture(const std::string& k) {
    if (key::isExtended(k, key::kF6)) {
      capture_.toggleHex();
    } else if (key::isExtended(k, key::kF7)) {
      capture_.toggleLog();
    } else if (key::isExtended(k, key::kF8)) {
      capture_.toggleStamps();
    } else {
      return false;
    }
    drawRule();
    sayComplaint();
    return true;
  }

  // The rule above the status line, ending with the capture's states that
  // are on.
  void drawRule() {
    const int row = s_.row();
    const int col = s_.col();
    const std::string states = capture_.statesText();
    s_.locate(kRuleRow, 1);
    s_.print(std::string(79 - states.size(), '-') + states);
    s_.locate(row, col);
  }

  // The status line as it stands: its text, the echo's state, the switch.
  void drawStatus() {
    notice_shown_ = false;
    const int row = s_.row();
    const int col = s_.col();
    clearStatusLine();
    s_.locate(kStatusRow, kStatusCol);
    s_.print(kStatusLine);
    s_.locate(kStatusRow, kEchoCol);
    s_.print(echo_ ? "on " : "off");
    if (BoardControls* c = controls()) showSwitch(c->bootstrapSwitch());
    s_.locate(row, col);
  }

  // `text` in place of the status line until the next key.
  void showNotice(const std::string& text) {
    const int row = s_.row();
    const int col = s_.col();
    std::string shown = dosFromHost(text).substr(0, Screen::kCols - 1);
    shown.resize(Screen::kCols - 1, ' ');
    s_.locate(kStatusRow, 1);
    s_.print(shown);
    s_.locate(row, col);
    notice_shown_ = true;
  }

  // Says once why the log could not be opened or written; the session goes
  // on without it.
  void sayComplaint() {
    const std::string why = capture_.takeComplaint();
    if (why.empty()) return;
    drawRule();
    showNotice(why);
  }

  // The port went away: it is looked for by its path until it opens again
  // (true) or the user presses ESC, or F10 as in the session (false).
  // Other keys have no chip to go to and are dropped.
  bool waitForPort() {
    const std::string path = port_.describe();
    flow_stopped_ = false;
    port_.close();
    showNotice("adapter gone: waiting for " + path + " (ESC to leave)");
    for (;;) {
      const std::string k = con_.keyboard.poll();
      if (key::is(k, key::kEsc) || key::isExtended(k, key::kF10)) return false;
      try {
        port_.open(portspec_);
        drawStatus();
        return true;
      } catch (const DosError&) {
        // Not back yet.
      }
      if (k.empty()) con_.waiter.wait(clock_.now() + kReconnectRetry);
    }
  }

  void toggleEcho() {
    int row = s_.row();
    int col = s_.col();
    s_.locate(kStatusRow, kEchoCol);
    echo_ = !echo_;
    s_.print(echo_ ? "on " : "off");
    s_.locate(row, col);
  }

  // A switch the board cannot tell (for the moment) leaves what was shown.
  void showSwitch(BoardControls::Switch position) {
    if (position == BoardControls::Switch::kUnknown) return;
    int row = s_.row();
    int col = s_.col();
    s_.locate(kStatusRow, kSwitchCol);
    s_.print(position == BoardControls::Switch::kBootstrap ? "switch: Bootstrap"
                                                           : "switch: User     ");
    s_.locate(row, col);
  }

  // A paced line wakes the wait at each byte: a few found alone wait once
  // for more to come, the keyboard watched meanwhile.  They reach the
  // screen at most the gathering's time later (1.4 ms at 115200), and a
  // frame due meanwhile ends the wait, so they show at the frame they
  // would have.  True when it waited.
  bool gather(std::size_t n) {
    if (gather_seconds_ <= 0 || gathered_ || n == 0 || n >= kGatherBytes) return false;
    gathered_ = true;
    con_.waiter.wait(clock_.now() + gather_seconds_);
    return true;
  }

  // Shows what is waiting, in bulk, holding the chip back with XOFF while
  // more than the threshold waits; XON once the port has found no more.
  void drain() {
    const std::size_t n = port_.waiting();
    if (n > kFlowThreshold) {
      flow_stopped_ = true;
      port_.write(std::string_view(&kXoff, 1));
    }
    capture_.received(port_.read(n));
    sayComplaint();
    if (port_.waiting() == 0) resumeChip();
  }

  void resumeChip() {
    if (!flow_stopped_) return;
    flow_stopped_ = false;
    port_.write(std::string_view(&kXon, 1));
  }

  // The board's controls as the port's last open found them: a link's
  // board may have come or gone since the terminal started, when the port
  // came back after it went away.
  BoardControls* controls() const { return reachable(controls_); }

  Console con_;
  Screen& s_;
  Serial& port_;
  BoardControls* controls_;
  Clock& clock_;
  const TerminalCapture& setup_;
  std::string portspec_;
  Capture capture_;
  // How long a few bytes found alone wait for more (0: they do not), and
  // whether those waiting now have waited once.
  double gather_seconds_ = 0;
  bool gathered_ = false;
  bool echo_ = false;
  // A notice stands in place of the status line.
  bool notice_shown_ = false;
  // XOFF has been sent and XON is owed.
  bool flow_stopped_ = false;
};

}  // namespace

void terminal(Console con, Serial& serial, BoardControls* controls, Clock& clock,
              AppendFiles* appends, Files& files, State& st, bool gather) {
  Screen& s = con.screen;
  st.modname = "terminal";
  s.setRegion(1, Screen::kRows);
  // The DOS program also turns the function-key label line off here; this
  // screen has no such line.
  s.clear();
  closeAll(serial, files);

  st.curparams = st.settings.br.empty() ? std::string(kDefaultParams) : st.settings.br;
  st.newparams = askParameters(con, st.curparams);
  if (st.newparams.empty()) {
    st.newparams = st.curparams;
  } else if (upper(st.newparams) == "Q") {
    return;
  }
  s.clear();
  st.portspec = makePortSpec(st.newparams);
  if (!openPort(con, serial, files, st)) return;
  st.settings.br = st.newparams;

  Session session(con, serial, controls, clock, appends, st.capture, st.portspec, gather);
  session.drawFrame();
  try {
    session.run();
  } catch (const PortLost&) {
    // The report goes below the text received, and its prompt on row 25
    // where the status line was.
    session.clearStatusLine();
    throw;
  }
  closeAll(serial, files);
  s.setRegion(1, 24);
}

}  // namespace eepgm
