/*
 * Carries the PC's half of the exchange with the chip over a line whose port is already open.
 * readCell builds on exchange, which sends three bytes and then lets readEcho poll through
 * awaitByte until a byte or the time-out. awaitFirstByte, which comes before any request, runs a
 * loop of its own with the watcher in each pass.
 */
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
  if (!awaitByte(line, start + kEchoTimeout)) return std::nullopt;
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

FirstByte awaitFirstByte(Line& line, double time_limit, const ResetWatcher& watcher) {
  line.serial.pressReset();
  const double start = line.now();
  const double deadline = start + time_limit;
  for (;;) {
    // Without a watcher this default stands, and the wait below is asked to end at the deadline at
    // the latest.
    WatchAnswer answer;
    if (watcher) {
      answer = watcher(start);
      if (answer.action == WatchAnswer::kStop) return FirstByte::kStopped;
    }
    if (line.now() > deadline) return FirstByte::kSilent;
    if (line.serial.waiting() > 0) {
      line.serial.read(1);
      return FirstByte::kArrived;
    }
    if (answer.action == WatchAnswer::kWait) line.waiter.wait(std::min(answer.until, deadline));
  }
}

}  // namespace eepgm::bootstrap
