#pragma once
// The PC's side of the bootstrap byte protocol, shared by the programmers
// and the memory dump.  After a reset the chip's bootstrap ROM sends one
// byte; then every request is three bytes and exactly one byte comes back
// before the next request is sent.
//
//   chip -> PC   one byte of any value, after the reset
//   PC -> chip   address high, address low, data
//   chip -> PC   the echo: what the cell holds afterwards
//   PC -> chip   the start byte, once, to start a program loaded in RAM
//
// No framing, no line ends, no checksums.  Nothing here draws or reads the
// keyboard: the waiter may watch the serial line alone, so a program with no
// screen can run one board a thread, each with its own line.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chip/memory_map.h"
#include "platform/board_controls.h"
#include "platform/platform.h"
#include "platform/serial.h"

namespace eepgm::bootstrap {

/// Port text of the EEPROM burn (the same settings, written in small
/// letters as that routine always wrote them).
inline constexpr const char* kPortSpecLower = "com1: 9600,n,8,1,cs,ds,cd,bin";
/// Port text of the RAM load and the memory dump.
inline constexpr const char* kPortSpec = "COM1: 9600,N,8,1,CS,DS,CD,BIN";
/// How long the chip may take to echo a request, in seconds, unless the
/// line says otherwise (Line::echo_timeout).
inline constexpr double kEchoTimeout = 0.1;
/// How long the chip has to send its first byte after the reset, in seconds.
inline constexpr double kResetTimeLimit = 15.0;
/// The RAM load's high address byte: its addresses are all on page 0.
inline constexpr uint8_t kRamPage = chip::kRamLoadStart >> 8;
/// The data byte of a request that only reads the cell back.
inline constexpr uint8_t kReadCell = 0xFF;
/// Sent where a request's first byte would stand: starts the program loaded
/// in RAM.
inline constexpr uint8_t kStartByte = 0xFF;

/// The parts of the machine an exchange with the chip uses: the serial
/// line, the waiter that blocks between polls, the clock of the time-outs,
/// and the board's controls where the program can reach them (null for a
/// real port, whose board has buttons alone; controls that do not reach a
/// board for the moment are a real port's too).
struct Line {
  Serial& serial;
  Waiter& waiter;
  Clock& clock;
  BoardControls* controls = nullptr;
  /// How long the chip may take to echo a request, in seconds: longer where
  /// an adapter holds the bytes back (eepgm-batch --echo-timeout).
  double echo_timeout = kEchoTimeout;

  double now() { return clock.now(); }
};

/// Sends one request: three bytes, nothing between or after them.
void sendRequest(Line& line, uint8_t first, uint8_t second, uint8_t third);

/// Sends the start byte alone.
void sendStartByte(Line& line);

/// Waits until a byte is in the receive buffer, or until the clock passes
/// `deadline`; the buffer is looked at before the clock.  Blocks in the
/// waiter.  True when a byte is waiting (it is not read).
bool awaitByte(Line& line, double deadline);

/// Awaits and reads the one byte that answers a request: nothing when none
/// came within the echo time-out that started at `start`.
std::optional<uint8_t> readEcho(Line& line, double start);

/// One request and its echo: the request goes out, and the echo is awaited
/// for the line's echo time-out from then.  Nothing when no echo came in time.
std::optional<uint8_t> exchange(Line& line, uint8_t high, uint8_t low, uint8_t data);

/// Reads one cell back (data $FF, which changes nothing in programming
/// mode): what the cell holds, or nothing when no reply came in time.
std::optional<uint8_t> readCell(Line& line, uint16_t address);

/// How the wait for the chip's first byte ended.
enum class FirstByte {
  kArrived,     // read and dropped; the line stays open for the exchange
  kSilent,      // the time limit passed first
  kStopped,     // the watcher stopped the wait
  kOwnProgram,  // the chip runs its own program, and nothing waits on for it
};

/// How the wait found that the chip runs its own program rather than its
/// bootstrap ROM.
enum class OwnProgram {
  kSwitchAtUser,  // the board tells its switch, and it is at User
  kTextArrived,   // a run of text came: more than four bytes within
                  // kTextRunWindow of the first, each printable or CR/LF
};

/// The window in which a run of text from a program shows itself, seconds.
inline constexpr double kTextRunWindow = 0.05;

/// What a watcher of the reset wait asks for after its pass.
struct WatchAnswer {
  enum Action {
    kWait,       // look at the line, then block until `until` at most
    kLookAgain,  // look at the line, then run the next pass at once
    kStop,       // end the wait now (kStopped)
  } action = kWait;
  double until = kNever;
};

/// Run once before every look at the line, with the time the wait started:
/// where a screen shows the elapsed time and reads the keyboard.
using ResetWatcher = std::function<WatchAnswer(double start)>;

/// What a reset wait dropped as no answer of the bootstrap ROM's (a
/// program's text, bytes while the board's switch is at User): so that a
/// wait that ends without an answer can say whether anything came at all.
struct Heard {
  /// How many of the first bytes are kept.
  static constexpr std::size_t kKept = 8;
  std::size_t count = 0;
  std::string first;  // the first kKept bytes
  void add(std::string_view bytes) {
    count += bytes.size();
    first += bytes.substr(0, kKept - std::min(kKept, first.size()));
  }
  /// The kept bytes in hex, "48 65 6C".
  std::string hex() const;
};

/// Told that the chip runs its own program (each time it is found so):
/// true to wait on, false to end the wait (kOwnProgram).
using OwnProgramHandler = std::function<bool(OwnProgram why)>;

/// Presses the board's Reset through its controls (only a board the
/// program can reach takes it; a real board waits for its button), then
/// waits until the chip's first byte is in the receive buffer or
/// `time_limit` seconds have passed; the byte is read and dropped, since it
/// only says that the chip runs its bootstrap ROM.  A byte that was already
/// waiting answers at once, but for those waiting before the first press
/// (not a `restart`) on a board with controls: they came before the reset
/// and are dropped.  Each pass runs `watcher` (when given) and then looks at the
/// clock before the line.  Nothing is sent.
///
/// A chip that runs its own program does not answer: where the board tells
/// its switch and it is at User, every byte is dropped until the switch is
/// back at Bootstrap; elsewhere a run of text is dropped, with what follows
/// it until the line has been quiet for kTextRunWindow.  `own_program` is
/// told (without one the wait ends, kOwnProgram).  Two bytes, or a first
/// byte that is no text, answer as before, the second left in the buffer.
///
/// `heard` (or null) counts what the wait dropped from the press on.
FirstByte awaitFirstByte(Line& line, double time_limit = kResetTimeLimit,
                         const ResetWatcher& watcher = {},
                         const OwnProgramHandler& own_program = {}, bool restart = false,
                         Heard* heard = nullptr);

}  // namespace eepgm::bootstrap
