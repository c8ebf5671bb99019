/*
 * Runs a program against a script of steps on a virtual clock. Keyboard polls and waits both call
 * keyReady, which works off due checks and gates until a key or a closed gate is at the head. When
 * no key is ready, the waiter moves the clock to the nearest event, or throws ScriptEnded if there
 * is none. runOn catches that and then insists that the scripted checks have run.
 */
#include "support/test_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/append_file_posix.h"
#include "host/file_system_posix.h"

namespace eepgm::test {

void Script::key(std::string k) {
  Step s;
  s.kind = Step::kKey;
  s.text = std::move(k);
  steps_.push_back(std::move(s));
}

void Script::when(int row, std::string text) {
  Step s;
  s.kind = Step::kWhen;
  s.text = std::move(text);
  s.row = row;
  steps_.push_back(std::move(s));
}

void Script::pause(double seconds) {
  Step s;
  s.kind = Step::kPause;
  s.seconds = seconds;
  steps_.push_back(std::move(s));
}

void Script::check(std::function<void()> fn) {
  Step s;
  s.kind = Step::kCheck;
  s.fn = std::move(fn);
  steps_.push_back(std::move(s));
}

// Stops at the first key or closed gate, so steps take effect strictly in order. A key stays
// queued until takeKey, so asking again is harmless.
bool Script::keyReady() {
  while (!steps_.empty()) {
    Step& s = steps_.front();
    switch (s.kind) {
      case Step::kKey:
        return true;
      case Step::kCheck: {
        // The step leaves the queue before its function runs, so a check that uses the script does
        // not find itself at the head, and one that throws is not counted as left.
        auto fn = std::move(s.fn);
        steps_.pop_front();
        fn();
        break;
      }
      case Step::kWhen: {
        bool shown = false;
        // Row 0 searches from row 1 to the last; any other row is searched alone.
        for (int r = s.row ? s.row : 1; r <= (s.row ? s.row : Screen::kRows) && !shown; ++r)
          shown = screen_.rowText(r).find(s.text) != std::string::npos;
        if (!shown) return false;
        steps_.pop_front();
        break;
      }
      case Step::kPause:
        // A pause counts from the first look that finds it at the head, not from when it was
        // queued: first seen at 1000.0, a pause of 2 seconds opens at 1002.0.
        if (s.started < 0) s.started = clock_.now();
        if (clock_.now() < s.started + s.seconds) return false;
        steps_.pop_front();
        break;
    }
  }
  return false;
}

std::size_t Script::checksLeft() const {
  std::size_t n = 0;
  for (const Step& s : steps_) n += s.kind == Step::kCheck ? 1 : 0;
  return n;
}

// Call only after keyReady has returned true; the head is taken without a test for an empty script
// or another kind of step.
std::string Script::takeKey() {
  std::string k = std::move(steps_.front().text);
  steps_.pop_front();
  return k;
}

// A text gate gives infinity, because only a change of the screen can open it and no time can be
// named.
double Script::gateTime() const {
  if (steps_.empty() || steps_.front().kind != Step::kPause) return INFINITY;
  const Step& s = steps_.front();
  return (s.started < 0 ? clock_.now() : s.started) + s.seconds;
}

std::string Script::head() const {
  if (steps_.empty()) return "the script has ended";
  const Step& s = steps_.front();
  switch (s.kind) {
    case Step::kWhen:
      return "waiting for row " + std::to_string(s.row) + " to show \"" + s.text + "\"";
    case Step::kPause:
      return "a pause";
    case Step::kCheck:
      return "a check";
    default:
      return "a key";
  }
}

std::string ScriptedKeyboard::poll() {
  if (presenter_ != nullptr) presenter_->poll();
  if (!script_.keyReady()) return "";
  return script_.takeKey();
}

void TestWaiter::wait(double deadline) {
  // This look also starts a pause that has reached the head, so gateTime below has a fixed end.
  if (script_.keyReady()) return;
  double now = clock_.now();
  // By the host's rule: bytes the caller has yet to see end the wait; bytes
  // it has left unread do not end it again.
  if (port_.look(serial_) == PortWake::kNow) {
    if (presenter_ != nullptr) presenter_->beforeWait(now, now, serial_.isOpen());
    return;
  }
  // The nearest event wins: with a deadline of 1005, a board event at 1002 and a pause ending at
  // 1003, the clock goes to 1002.
  double next = std::min({deadline, nextEventOf(board_), script_.gateTime()});
  if (presenter_ != nullptr) next = presenter_->beforeWait(now, next, serial_.isOpen());
  // No deadline, board event, pause or frame is due, so nothing could ever end this wait.
  if (std::isinf(next)) {
    throw ScriptEnded{script_.empty() ? "the script has ended" : "stuck: " + script_.head()};
  }
  // 1000.0 is the virtual clock's start; with the default limit of 86400 seconds, a jump beyond
  // 87400 ends the run.
  if (next - 1000.0 > script_.time_limit)
    throw ScriptEnded{"stuck: the virtual clock ran past its limit; " + script_.head()};
  ++idle_waits;
  // Time always moves on, so that a deadline that has just been reached is
  // passed on the next look at the clock.
  clock_.set(std::max(next, now) + 1e-6);
}

bool RecordingCommands::run(const CommandText& command, Pause pause) {
  history_.push_back(command.dos());
  return Commands::run(command, pause);
}

bool RecordingCommands::runShell(const std::string& shell_text, const std::string& dos_text,
                                 Pause pause) {
  shell_texts.push_back(shell_text);
  // Called before the status is looked up, so the callback can still set the exit status of this
  // very command.
  if (on_shell) on_shell(dos_text, shell_text);
  const auto status = exit_status.find(dos_text);
  const bool failed = status != exit_status.end() && status->second != 0;
  return pause == Pause::kAlways || failed ? hold() : false;
}

bool RecordingCommands::runInteractive() { return shell_missing ? hold() : false; }

// Polling takes the key that ends the pause, so the program never sees it. A script with no key to
// give ends the run from inside the wait.
bool RecordingCommands::hold() {
  ++pauses;
  while (keyboard_.poll().empty()) waiter_.wait(kNever);
  return true;
}

TestHost::TestHost() { plug(line); }

void TestHost::plug(Serial& com1, BoardControls* controls) {
  // The platform and the commands were built on the old waiter, so they go before it is replaced.
  platform.reset();
  commands.reset();
  waiter = std::make_unique<TestWaiter>(script, clock, com1, controls, &presenter);
  // Files, once made, are kept from one plug to the next, as are the script, clock and screen.
  if (!file_system) file_system = std::make_unique<PosixFileSystem>();
  if (!appends) appends = std::make_unique<PosixAppendFiles>();
  if (!files) files = std::make_unique<Files>(*file_system, root(), root());
  commands = std::make_unique<RecordingCommands>(screen, keyboard, *waiter, *files);
  platform = std::make_unique<Platform>(Platform{screen, display, keyboard, clock, *waiter, *files,
                                                 *commands, com1, controls, appends.get()});
}

// `rel` must not start with "/", or it would replace the root instead of extending it.
void TestHost::writeFile(const std::string& rel, const std::string& contents) {
  std::filesystem::path p = std::filesystem::path(root()) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << contents;
}

// A file that cannot be opened reads as "", so use fileExists to tell it from an empty one.
std::string TestHost::readFile(const std::string& rel) const {
  std::ifstream in(std::filesystem::path(root()) / rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TestHost::fileExists(const std::string& rel) const {
  return std::filesystem::exists(std::filesystem::path(root()) / rel);
}

std::string TestHost::screenDump() const {
  std::string out;
  for (int r = 1; r <= Screen::kRows; ++r) {
    char num[8];
    std::snprintf(num, sizeof num, "%2d|", r);
    out += num + screen.rowTrimmed(r) + "\n";
  }
  return out;
}

namespace {

void requireChecksRan(const TestHost& host, const RunResult& r) {
  const std::size_t left = host.script.checksLeft();
  if (left == 0 || host.script.checks_may_remain) return;
  throw ChecksNotRun(std::to_string(left) + " scripted check(s) never ran; the run stopped at " +
                     host.script.head() + " (" + (r.ended ? "the program ended" : r.why) + ")\n" +
                     host.screenDump());
}

}  // namespace

// Other exceptions from the body pass straight through and skip the test for unrun checks, so the
// first failure is the one reported.
RunResult runOn(TestHost& host, Platform& pf, const std::function<void(Platform&)>& body) {
  RunResult r;
  try {
    body(pf);
    r.ended = true;
  } catch (const ScriptEnded& e) {
    r.why = e.why;
  }
  requireChecksRan(host, r);
  return r;
}

RunResult runOn(TestHost& host, const std::function<void(Platform&)>& body) {
  return runOn(host, *host.platform, body);
}

}  // namespace eepgm::test
