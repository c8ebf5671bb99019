#include "link/bootstrap.h"

#include <algorithm>
#include <string_view>

namespace eepgm::bootstrap {

void sendRequest(Line& line, uint8_t first, uint8_t second, uint8_t third) {
  const char bytes[3] = {static_cast<char>(first), static_cast<char>(second),
                         static_cast<char>(third)};
  line.serial.write(std::string_view(bytes, 3));
}

void sendStartByte(Line& line) {
  const char byte = static_cast<char>(kStartByte);
  line.serial.write(std::string_view(&byte, 1));
}

bool awaitByte(Line& line, double deadline) {
  for (;;) {
    // A byte that came during the last wait still counts, even if the deadline passed meanwhile.
    if (line.serial.waiting() > 0) return true;
    if (line.now() > deadline) return false;
    line.waiter.wait(deadline);
  }
}

std::optional<uint8_t> readEcho(Line& line, double start) {
  if (!awaitByte(line, start + line.echo_timeout)) return std::nullopt;
  return static_cast<uint8_t>(line.serial.read(1)[0]);
}

std::optional<uint8_t> exchange(Line& line, uint8_t high, uint8_t low, uint8_t data) {
  sendRequest(line, high, low, data);
  return readEcho(line, line.now());
}

std::optional<uint8_t> readCell(Line& line, uint16_t address) {
  // Address $1FF2 goes out as $1F, $F2, $FF.
  return exchange(line, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF),
                  kReadCell);
}

namespace {

// A run of text: more bytes than this in the window of the first.
constexpr std::size_t kTextRunBytes = 4;

bool isText(char c) { return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n'; }

using Switch = BoardControls::Switch;

// Where the board's switch is, as its controls tell it.
Switch switchOf(Line& line) {
  return line.controls != nullptr ? line.controls->bootstrapSwitch() : Switch::kUnknown;
}

// Reads and drops every byte waiting; they are what it returns.
std::string dropWaiting(Line& line) {
  if (const std::size_t n = line.serial.waiting(); n > 0) return line.serial.read(n);
  return {};
}

// After a first byte that is text: true when more than kTextRunBytes came
// within kTextRunWindow of it, each of them text.  The bytes after the first
// stay where they are when fewer came; when as many came, they are read
// (and gone, text or not: no bootstrap ROM sends so many unasked) into
// `more`.
bool textRunFollows(Line& line, std::string& more) {
  const double window = line.now() + kTextRunWindow;
  while (line.serial.waiting() < kTextRunBytes) {
    if (line.now() > window) return false;
    line.waiter.wait(window);
  }
  more = line.serial.read(kTextRunBytes);
  return std::all_of(more.begin(), more.end(), isText);
}

}  // namespace

std::string Heard::hex() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : first) {
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

FirstByte awaitFirstByte(Line& line, double time_limit, const ResetWatcher& watcher,
                         const OwnProgramHandler& own_program, bool restart, Heard* heard) {
  auto dropped = [heard](std::string_view bytes) {
    if (heard != nullptr) heard->add(bytes);
  };
  // What came before the first press is no answer to it; it goes before
  // the press, which may take a while (a pulse on a modem line, a control
  // socket's answer), so that nothing the chip sends after it is taken
  // for it.
  BoardControls* controls = reachable(line.controls);
  if (controls != nullptr && !restart) dropWaiting(line);
  if (controls != nullptr) controls->pressReset();
  const double start = line.now();
  const double deadline = start + time_limit;
  auto ownProgram = [&](OwnProgram why) { return own_program && own_program(why); };
  // Where the board tells its switch, a chip at User is told at once, and
  // its bytes are dropped while the switch stays there.
  const Switch position = switchOf(line);
  bool at_user = position == Switch::kUser;
  if (at_user && !ownProgram(OwnProgram::kSwitchAtUser)) return FirstByte::kOwnProgram;
  // After a run of text, what follows it is dropped until the line is quiet.
  double quiet_at = -kNever;
  for (;;) {
    WatchAnswer answer;
    if (watcher) {
      answer = watcher(start);
      if (answer.action == WatchAnswer::kStop) return FirstByte::kStopped;
    }
    if (line.now() > deadline) return FirstByte::kSilent;
    if (line.serial.waiting() > 0) {
      // Only a board that says Bootstrap ends the dropping: one that cannot
      // answer for the moment may still be at User.
      if (at_user) at_user = switchOf(line) != Switch::kBootstrap;
      if (at_user || line.now() < quiet_at) {
        dropped(dropWaiting(line));
        if (!at_user) quiet_at = line.now() + kTextRunWindow;
        continue;
      }
      const char first = line.serial.read(1)[0];
      // A switch set back from User acts only at the next Reset: until then
      // the program's text may still come, and is told apart as elsewhere.
      std::string more;
      if (position == Switch::kBootstrap || !isText(first) || !textRunFollows(line, more))
        return FirstByte::kArrived;
      dropped(std::string(1, first) + more);
      if (!ownProgram(OwnProgram::kTextArrived)) return FirstByte::kOwnProgram;
      quiet_at = line.now() + kTextRunWindow;
      continue;
    }
    if (answer.action == WatchAnswer::kWait) line.waiter.wait(std::min(answer.until, deadline));
  }
}

}  // namespace eepgm::bootstrap
