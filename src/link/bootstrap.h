#pragma once
// The PC's side of the bootstrap byte protocol, shared by the programmers:
// after the reset wait every data byte goes out as one three-byte request
// and exactly one byte comes back before the next request is sent.
//
//   PC -> chip   address high, address low, data
//   chip -> PC   the echo: what the cell holds afterwards
//
// No framing, no line ends, no checksums.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/serial.h"

namespace eepgm::bootstrap {

/// Port text of the EEPROM burn (the same settings, written in small
/// letters as that routine always wrote them).
inline constexpr const char* kPortSpecLower = "com1: 9600,n,8,1,cs,ds,cd,bin";
/// Port text of the RAM load and the memory dump.
inline constexpr const char* kPortSpec = "COM1: 9600,N,8,1,CS,DS,CD,BIN";
/// How long the chip may take to echo a request, in seconds.
inline constexpr double kEchoTimeout = 0.1;
/// The RAM load's high address byte: its addresses are all on page 0.
inline constexpr uint8_t kRamPage = 0x00;
/// Sent where a request's first byte would stand: starts the program loaded
/// in RAM.
inline constexpr uint8_t kStartByte = 0xFF;

/// The parts of the machine an exchange with the chip uses: the serial
/// line, the waiter that blocks between polls, and the clock of the echo
/// time-outs.
struct Line {
  Serial& serial;
  Waiter& waiter;
  Clock& clock;

  double now() { return clock.now(); }
};

/// Sends one request: three bytes, nothing between or after them.
inline void sendRequest(Line& line, uint8_t first, uint8_t second, uint8_t third) {
  const char bytes[3] = {static_cast<char>(first), static_cast<char>(second),
                         static_cast<char>(third)};
  line.serial.write(std::string_view(bytes, 3));
}

/// Waits until a byte is in the receive buffer, or until the clock passes
/// `deadline`; the buffer is looked at before the clock.  Blocks in the
/// platform's waiter.  True when a byte is waiting (it is not read).
inline bool awaitByte(Line& line, double deadline) {
  for (;;) {
    if (line.serial.waiting() > 0) return true;
    if (line.now() > deadline) return false;
    line.waiter.wait(deadline);
  }
}

/// Awaits and reads the one byte that answers a request: nothing when none
/// came within the echo time-out that started at `start`.
inline std::optional<uint8_t> readEcho(Line& line, double start) {
  if (!awaitByte(line, start + kEchoTimeout)) return std::nullopt;
  return static_cast<uint8_t>(line.serial.read(1)[0]);
}

}  // namespace eepgm::bootstrap
