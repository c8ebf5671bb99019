#pragma once
// One debugging session of the debug adapter: the requests of an editor,
// answered on its target (dap/target.h).  `launch` makes a simulated board
// of the session's own, puts the program on it as the bootstrap
// programmers do (a RAM load for an image that lies in RAM alone, else a
// burn of the EEPROM and a reset at User) and holds the CPU at the
// program's first instruction until the editor's configuration is done;
// the board's line is also served on a pty, for a terminal or eepgm to talk
// to the program.  `attach` debugs a board that another program also talks
// to, over a session of its control channel, with the same requests.
//
// The session writes every response and event through `send`; it never
// writes to the terminal.

#include <poll.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dap/json.h"
#include "dap/target.h"

namespace eepgm::dap {

class Session {
 public:
  using Send = std::function<void(const Json& message)>;
  explicit Session(Send send);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Answers one message's body: a request gets its response (an error
  /// response naming the fault for a body that is no JSON, no request, an
  /// unknown command or arguments of the wrong type), and any events it
  /// brings.
  void handle(const std::string& body);
  /// Answers a frame the reader could not take (`why`) with an error
  /// response.
  void badFrame(const std::string& why);

  /// Runs the board up to now: what the chip sent goes out as `output`
  /// events (and to the pty's client), a stop of the CPU as a `stopped`
  /// event, an attached board lost as a `terminated` one; bytes the pty's
  /// client wrote go to the chip.
  void poll();
  /// The descriptors poll() wants watched (the pty, an attached board's
  /// session).
  void addPollFds(std::vector<pollfd>& fds) const;
  /// When poll() should run next without any descriptor ready.
  double nextEvent();
  /// The session's clock.
  double now() const;
  /// True once `disconnect` was answered: the adapter ends.
  bool ended() const { return ended_; }
  /// Ends the session as a disconnect does (the editor went away): the
  /// EEPROM is saved and the board's files cleaned up.  Returns what the
  /// board could not be left as it should be, or "".
  std::string end();

 private:
  using Handler = Json (Session::*)(const Json& args);
  struct Command {
    const char* name;
    Handler run;
    bool needs_target;
  };
  static const Command kCommands[];

  void respond(const Json& request, bool ok, const std::string& message, Json body);
  void event(const std::string& name, Json body = {});
  void output(const std::string& category, const std::string& text);
  void stopped(const std::string& reason, const std::string& description = "");
  /// Tells the editor why the CPU stopped, as the board's debugger says.
  void reportStop(const Target::Stop& stop);
  /// The editor's configuration is done: a launched program held at its
  /// first instruction stops there or goes on; an attached board's CPU
  /// is told as it is.
  void configured();
  /// Sends what the chip sent and is held, as one output event.
  void flushChipText();
  Target& target() { return *target_; }

  Json initialize(const Json& args);
  Json launch(const Json& args);
  Json attach(const Json& args);
  Json configurationDone(const Json& args);
  Json setBreakpoints(const Json& args);
  Json setInstructionBreakpoints(const Json& args);
  Json setExceptionBreakpoints(const Json& args);
  Json threads(const Json& args);
  Json stackTrace(const Json& args);
  Json scopes(const Json& args);
  Json variables(const Json& args);
  /// The Peripherals scope (`ref` kPeripheralsRef) or a register's bits.
  Json peripherals(long ref);
  Json continueRequest(const Json& args);
  Json next(const Json& args);
  Json stepIn(const Json& args);
  Json stepOut(const Json& args);
  Json dataBreakpointInfo(const Json& args);
  Json setDataBreakpoints(const Json& args);
  Json setVariable(const Json& args);
  Json pause(const Json& args);
  Json readMemory(const Json& args);
  Json writeMemory(const Json& args);
  Json disassemble(const Json& args);
  Json evaluate(const Json& args);
  Json terminate(const Json& args);
  Json disconnect(const Json& args);

  /// True when a source line's breakpoint is at `address`.
  bool inSource(uint16_t address) const;
  /// Every kind of breakpoint, by address, each with its condition.
  std::map<uint16_t, std::string> breakpoints() const;
  /// Gives the target the union of every kind of breakpoint.
  void syncBreakpoints();
  /// The source object and line of `address`, or nothing without a line.
  std::optional<std::pair<Json, long>> sourceAt(uint16_t address) const;
  /// The address that `text` names (hex, a label, NAME+N), or the reason.
  uint16_t address(const std::string& text, const char* what) const;
  long clientLine(long line) const { return lines_from_1_ ? line : line - 1; }
  long ourLine(long line) const { return lines_from_1_ ? line : line + 1; }
  long clientColumn() const { return columns_from_1_ ? 1 : 0; }

  Send send_;
  long seq_ = 0;
  bool lines_from_1_ = true;
  bool columns_from_1_ = true;
  bool initialized_ = false;
  bool ended_ = false;
  bool stop_on_entry_ = false;
  bool held_ = false;               // a launched program held at its first instruction
  std::unique_ptr<Target> target_;  // the board of its own, or the one attached
  std::string chip_text_;           // bytes from the chip not yet sent out
  double chip_text_due_ = 0;        // when they go out
  // Breakpoints by the source file the editor named, and by address, each
  // with its condition's text ("" for none).
  std::map<std::string, std::map<uint16_t, std::string>> source_breaks_;
  std::set<uint16_t> instruction_breaks_;
  long breakpoint_ids_ = 0;  // the last id a breakpoint was given
  // The path the editor uses for each source file, by its file name.
  std::map<std::string, std::string> source_paths_;
};

}  // namespace eepgm::dap
