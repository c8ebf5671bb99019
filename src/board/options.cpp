#include "board/options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "board/eeprom_control.h"

namespace eepgm::board {
namespace {

constexpr double kLateEcho = 0.15;
// "program-time" alone: the chip's own time for a byte (eeprom_control.h).
constexpr double kChipProgramTime = EepromControl::kProgramTime;
// The bus clocks the board takes.  Above the top the core cannot keep up
// with the time it is asked to run (and far above it a cycle no longer moves
// the board's clock at all), so the program would hang on the first busy
// loop.
constexpr double kMinBusHz = 1000;
constexpr double kMaxBusHz = 100e6;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parseHex(std::string_view s, long max, long& out) {
  if (s.starts_with('$')) {
    s.remove_prefix(1);
  } else if (s.starts_with("0x") || s.starts_with("0X")) {
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 16);
  return ec == std::errc() && p == s.data() + s.size() && out >= 0 && out <= max;
}

bool parseLong(std::string_view s, long& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

// A number of seconds, or of hertz; "inf" and "nan", which from_chars
// takes, are no such number.
bool parseSeconds(std::string_view s, double& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out) && out >= 0;
}

// "A:0F/D:80/TCAP1:0/IRQ:1": each named pin or port at its level; the
// others as they were.
bool parsePins(std::string_view list, Pins& pins) {
  if (list.empty()) return false;
  while (!list.empty()) {
    std::size_t slash = list.find('/');
    std::string_view item = list.substr(0, slash);
    list = slash == std::string_view::npos ? std::string_view() : list.substr(slash + 1);
    if (slash != std::string_view::npos && list.empty()) return false;  // an item after "/"
    std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) return false;
    std::string name;
    for (char ch : item.substr(0, colon))
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string_view level = item.substr(colon + 1);
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'D') {
      long v;
      if (!parseHex(level, 0xFF, v)) return false;
      pins.port[name[0] - 'A'] = static_cast<uint8_t>(v);
      continue;
    }
    bool* pin = name == "TCAP1"   ? &pins.tcap1
                : name == "TCAP2" ? &pins.tcap2
                : name == "IRQ"   ? &pins.irq
                                  : nullptr;
    if (!pin || (level != "0" && level != "1")) return false;
    *pin = level == "1";
  }
  return true;
}

}  // namespace

bool applyOption(Config& config, std::string_view word, std::string& error) {
  word = trim(word);
  std::string_view name = word, value;
  bool has_value = false;
  if (auto eq = word.find('='); eq != std::string_view::npos) {
    name = word.substr(0, eq);
    value = word.substr(eq + 1);
    has_value = true;
  }
  auto bad = [&](const char* what) {
    error = "board option \"" + std::string(word) + "\": " + what;
    return false;
  };
  Config c = config;
  if (!has_value && name == "bootstrap") {
    c.bootstrap = true;
  } else if (!has_value && name == "user") {
    c.bootstrap = false;
  } else if (!has_value && name == "erase") {
    c.erase = true;
  } else if (!has_value && name == "no-erase") {
    c.erase = false;
  } else if (!has_value && name == "timing") {
    c.line_timing = true;
  } else if (!has_value && name == "instant") {
    c.line_timing = false;
  } else if (!has_value && name == "silent") {
    c.faults.silent = true;
  } else if (name == "late-echo") {
    c.faults.echo_delay = kLateEcho;
    if (has_value && !parseSeconds(value, c.faults.echo_delay)) return bad("seconds expected");
  } else if (has_value && name == "reset-byte") {
    long v;
    if (!parseHex(value, 0xFF, v)) return bad("a hexadecimal byte expected");
    c.reset_byte = static_cast<uint8_t>(v);
  } else if (has_value && name == "bus-hz") {
    double hz;
    if (!parseSeconds(value, hz) || hz < kMinBusHz || hz > kMaxBusHz)
      return bad("a clock from 1000 to 100000000 Hz expected");
    c.bus_hz = hz;
  } else if (has_value && name == "pins") {
    if (!parsePins(value, c.pins))
      return bad("PORT:HEX or PIN:0|1 items expected, separated by / (A-D, TCAP1, TCAP2, IRQ)");
  } else if (name == "program-time") {
    c.program_time = kChipProgramTime;
    if (has_value && !parseSeconds(value, c.program_time)) return bad("seconds expected");
  } else if (has_value && name == "eeprom") {
    c.eeprom_file = std::string(value);
  } else if (has_value && name == "stop-after") {
    if (!parseLong(value, c.faults.stop_after)) return bad("a number of requests expected");
  } else if (has_value && name == "bad-cell") {
    std::string_view addr = value, mask;
    if (auto colon = value.find(':'); colon != std::string_view::npos) {
      addr = value.substr(0, colon);
      mask = value.substr(colon + 1);
    }
    long a, x = 0x01;
    if (!parseHex(addr, 0x1FFF, a)) return bad("an address from 0 to 1FFF expected");
    if (!mask.empty() && (!parseHex(mask, 0xFF, x) || x == 0))
      return bad("a hexadecimal XOR from 1 to FF expected");
    c.faults.bad_cell = static_cast<int>(a);
    c.faults.bad_xor = static_cast<uint8_t>(x);
  } else if (has_value && name == "lost-cell") {
    long a;
    if (!parseHex(value, 0x1FFF, a)) return bad("an address from 0 to 1FFF expected");
    c.faults.lost_cell = static_cast<int>(a);
  } else {
    error = "unknown board option \"" + std::string(word) + "\"";
    return false;
  }
  config = c;
  return true;
}

bool applyOptions(Config& config, std::string_view words, std::string& error) {
  while (!words.empty()) {
    std::size_t comma = words.find(',');
    std::string_view word = trim(words.substr(0, comma));
    if (!word.empty() && !applyOption(config, word, error)) return false;
    if (comma == std::string_view::npos) break;
    words.remove_prefix(comma + 1);
  }
  return true;
}

std::string defaultEepromFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::string(state) + "/eepgm/eeprom.bin";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/state/eepgm/eeprom.bin";
  return {};
}

}  // namespace eepgm::board
