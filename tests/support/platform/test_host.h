#pragma once
// The test set of the platform: scripted keys, a virtual clock that jumps to
// the next event, recorded commands, files in a temporary folder, and a
// scripted line on COM1 (or a line the test plugs in).
//
// A script is a list of steps.  A key step is handed to the program's next
// keyboard poll; a gate (when, pause) holds the keys behind it until the
// screen shows a text or the virtual time has passed; a check runs a test's
// own code at that point of the run.  When the program would wait for ever
// and the script has nothing left, ScriptEnded is thrown through it and the
// run ends there.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/append_file.h"
#include "platform/board_controls.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/presenter.h"
#include "platform/wait_rule.h"
#include "support/scripted_line.h"
#include "support/temp_folder.h"

namespace eepgm::test {

/// Thrown through the program when the script is used up (or stuck); no
/// program code catches it.
struct ScriptEnded {
  std::string why;
};

class VirtualClock : public Clock {
 public:
  double now() override { return t_; }
  void set(double t) { t_ = t; }
  /// The wall clock moves with the virtual one: kWallStart (UTC) at the
  /// virtual clock's start.
  WallTime wallNow() override { return wallTimeAt(kWallStart + (t_ - kStart), 0); }
  /// 2027-01-02 13:45:01.000 UTC.
  static constexpr double kWallStart = 1798897501.0;
  static constexpr double kStart = 1000.0;

 private:
  double t_ = kStart;
};

class TestDisplay : public Display {
 public:
  void present(const Screen&) override { ++presents; }
  void bell() override { ++bells; }
  void suspend() override { ++suspends; }
  void resume(const Screen&) override { ++resumes; }
  int presents = 0, bells = 0, suspends = 0, resumes = 0;
};

class Script;

/// The script's keys.  With a presenter, each poll asks it for a frame, as
/// the terminal's keyboard does.
class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(Script& script, Presenter* presenter = nullptr)
      : script_(script), presenter_(presenter) {}
  std::string poll() override;

 private:
  Script& script_;
  Presenter* presenter_;
};

/// Waits on the virtual clock by the host's rules.  With a presenter, a
/// wait presents the screen as the host's waiter does, and ends at the
/// frame that shows a change.
class TestWaiter : public Waiter {
 public:
  /// `board` (or null) is the simulated board whose next event the clock
  /// jumps to.
  TestWaiter(Script& script, VirtualClock& clock, Serial& serial, BoardControls* board = nullptr,
             Presenter* presenter = nullptr)
      : script_(script), clock_(clock), serial_(serial), board_(board), presenter_(presenter) {}
  void wait(double deadline) override;
  /// Waits that found nothing to do: each moved the clock on, as a wait of
  /// the host's waiter blocks.
  long idle_waits = 0;

 private:
  Script& script_;
  VirtualClock& clock_;
  Serial& serial_;
  BoardControls* board_;
  Presenter* presenter_;
  PortWatch port_;
};

class RecordingCommands : public Commands {
 public:
  using Commands::Commands;
  using Commands::run;
  /// Records the command, then runs it as the program's runner does.
  bool run(const CommandText& command, Pause pause = Pause::kOnFailure) override;
  /// Every command run so far, as DOS texts.
  const std::vector<std::string>& history() const { return history_; }
  /// Called for every command that goes to the shell, with its DOS text and
  /// its shell text; a test can make files as the program would.
  std::function<void(const std::string& dos, const std::string& shell)> on_shell;
  std::vector<std::string> shell_texts;
  /// The exit status of a command by its DOS text; 0 for any other.
  std::map<std::string, int> exit_status;
  /// The interactive shell cannot start.
  bool shell_missing = false;
  /// The pauses that held a command's output; each took one scripted key.
  int pauses = 0;

 protected:
  bool runShell(const std::string& shell_text, const std::string& dos_text, Pause pause) override;
  bool runInteractive() override;

 private:
  /// The pause on the terminal after a command: one key from the script.
  bool hold();
  std::vector<std::string> history_;
};

/// The steps of a run.
class Script {
 public:
  Script(Screen& screen, VirtualClock& clock) : screen_(screen), clock_(clock) {}
  void key(std::string k);
  /// Holds the keys behind it until `text` shows on `row` (0: any row).
  void when(int row, std::string text);
  void pause(double seconds);
  void check(std::function<void()> fn);
  bool empty() const { return steps_.empty(); }
  /// The checks still in the script: those the run never reached.
  std::size_t checksLeft() const;

  // Used by the keyboard and the waiter.
  /// Runs the checks and opens the gates that are due; true when a key is
  /// at the head.
  bool keyReady();
  std::string takeKey();
  /// The time at which a pause at the head ends, or infinity.
  double gateTime() const;
  /// A description of the head step, for a stuck run.
  std::string head() const;
  /// How long a run may go on, in virtual seconds, before it counts as stuck.
  double time_limit = 24 * 3600.0;
  /// Checks may be left when the run ends (a fuzzer's, one before each of
  /// its keys, which the routine may not all take); otherwise a run with
  /// checks left fails (ChecksNotRun).
  bool checks_may_remain = false;

 private:
  struct Step {
    enum Kind { kKey, kWhen, kPause, kCheck } kind = kKey;
    std::string text;
    int row = 0;
    double seconds = 0;
    double started = -1;
    std::function<void()> fn;
  };
  Screen& screen_;
  VirtualClock& clock_;
  std::deque<Step> steps_;
};

/// The platform's test set in one: a Platform whose files are in a folder
/// of its own and whose COM1 is a scripted line, until plug() puts another
/// line there.
class TestHost {
 public:
  TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  /// Puts `com1` on COM1: the waiter, the commands and the platform are
  /// made anew around it.
  /// `controls`, where the line's board has them, go with it.
  void plug(Serial& com1, BoardControls* controls = nullptr);

  /// Writes a file under the data folder (a path relative to the root).
  void writeFile(const std::string& rel, const std::string& contents);
  std::string readFile(const std::string& rel) const;
  bool fileExists(const std::string& rel) const;
  /// The host folder that "\" stands for, and the program's start folder.
  const std::string& root() const { return folder_.path(); }

  /// The rows of the screen, trimmed, for a failed test's message.
  std::string screenDump() const;

 private:
  TempFolder folder_{"eepgm-test"};

 public:
  Screen screen;
  VirtualClock clock;
  TestDisplay display;
  Presenter presenter{screen, display, clock};
  Script script{screen, clock};
  ScriptedKeyboard keyboard{script, &presenter};
  /// COM1 until another line is plugged in.
  ScriptedLine line;
  std::unique_ptr<TestWaiter> waiter;
  /// The host's real files, in the folder of the host's own.
  std::unique_ptr<FileSystem> file_system;
  /// The host's appended files, in the host's folder as the files are.
  std::unique_ptr<AppendFiles> appends;
  std::unique_ptr<Files> files;
  std::unique_ptr<RecordingCommands> commands;
  std::unique_ptr<Platform> platform;
};

struct RunResult {
  /// The program ended by itself (F10, the command-line burn, a fatal
  /// error) with this exit status; otherwise the script ran out.
  bool ended = false;
  int status = 0;
  std::string why;  // why the script stopped it
};

/// Thrown out of a run whose script still holds checks that never ran (a
/// check behind a gate that never opened, or after the program ended): a
/// test whose checks were skipped must not pass.
struct ChecksNotRun : std::logic_error {
  using std::logic_error::logic_error;
};

/// Runs `body` on `pf` (the host's own platform where none is given) until
/// it returns or the host's script ends.  Throws ChecksNotRun.
RunResult runOn(TestHost& host, Platform& pf, const std::function<void(Platform&)>& body);
RunResult runOn(TestHost& host, const std::function<void(Platform&)>& body);

}  // namespace eepgm::test
