#include "board/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "board/eeprom_control.h"
#include "chip/text.h"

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
    const std::string name = upper(item.substr(0, colon));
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

// A word's value: none ("silent"), one that must follow "=" ("eeprom=FILE")
// or one that may ("late-echo[=SECONDS]").
enum class WordValue { kNone, kRequired, kOptional };

// One word as applyOption() takes it.
struct OptionWord {
  std::string_view name;
  WordValue value = WordValue::kNone;
  std::string_view value_name;  // how the usage shows the value: "HEX", "FILE"
  // What the word does to `c`, with the text after "=" ("" without one);
  // "" when it is done, else what the value should have been.
  std::string_view (*apply)(Config& c, std::string_view value, bool has_value) = nullptr;
  // The word as the usage shows it, after `prefix`: "late-echo[=SECONDS]".
  std::string shown(std::string_view prefix) const;
};

// A row of the table: one word, or two that move the same thing either way
// (bootstrap | user), and what it sets, with its default in parentheses.
struct OptionRow {
  OptionWord words[2];  // the second one's name is empty when there is one
  std::string_view meaning;
};

// bad-cell's value: ADDR, or ADDR:XOR.
std::string_view applyBadCell(Config& c, std::string_view value, bool) {
  std::string_view addr = value, mask;
  if (auto colon = value.find(':'); colon != std::string_view::npos) {
    addr = value.substr(0, colon);
    mask = value.substr(colon + 1);
  }
  long a, x = 0x01;
  if (!parseHex(addr, 0x1FFF, a)) return "an address from 0 to 1FFF expected";
  if (!mask.empty() && (!parseHex(mask, 0xFF, x) || x == 0))
    return "a hexadecimal XOR from 1 to FF expected";
  c.faults.bad_cell = static_cast<int>(a);
  c.faults.bad_xor = static_cast<uint8_t>(x);
  return {};
}

using V = WordValue;

// A word that sets one flag of the configuration.
template <bool Config::*Field, bool kValue>
std::string_view flag(Config& c, std::string_view, bool) {
  c.*Field = kValue;
  return {};
}

constexpr std::string_view kNumbersNote =
    "HEX and ADDR are hexadecimal, with or without $ or 0x; XOR is HEX.";

// Every word the board takes.  A meaning ends with the default in
// parentheses where the word has one.
const std::vector<OptionRow> kRows = {
    {{{"bootstrap", V::kNone, "", flag<&Config::bootstrap, true>},
      {"user", V::kNone, "", flag<&Config::bootstrap, false>}},
     "the User/Bootstrap switch (bootstrap)"},
    {{{"erase", V::kNone, "", flag<&Config::erase, true>},
      {"no-erase", V::kNone, "", flag<&Config::erase, false>}},
     "the Erase switch: each EEPROM byte erased before it is programmed, or "
     "programming only clears bits (erase)"},
    {{{"timing", V::kNone, "", flag<&Config::line_timing, true>},
      {"instant", V::kNone, "", flag<&Config::line_timing, false>}},
     "bytes take their time at the line's baud rate, or none (timing)"},
    {{{"reset-byte", V::kRequired, "HEX",
       [](Config& c, std::string_view value, bool) -> std::string_view {
         long v;
         if (!parseHex(value, 0xFF, v)) return "a hexadecimal byte expected";
         c.reset_byte = static_cast<uint8_t>(v);
         return {};
       }}},
     "the bootstrap ROM's first byte after reset (00)"},
    {{{"bus-hz", V::kRequired, "HZ",
       [](Config& c, std::string_view value, bool) -> std::string_view {
         double hz;
         if (!parseSeconds(value, hz) || hz < kMinBusHz || hz > kMaxBusHz)
           return "a clock from 1000 to 100000000 Hz expected";
         c.bus_hz = hz;
         return {};
       }}},
     "the bus clock, 1000 to 100000000 (2000000)"},
    {{{"eeprom", V::kRequired, "FILE",
       [](Config& c, std::string_view value, bool) -> std::string_view {
         c.eeprom_file = std::string(value);
         return {};
       }}},
     "where the EEPROM is kept, a regular file (made when missing) that one board at a time "
     "holds, empty for nowhere (eeprom.bin in the user's state folder)"},
    {{{"symbols", V::kRequired, "FILE",
       [](Config& c, std::string_view value, bool) -> std::string_view {
         c.symbols = std::string(value);
         return {};
       }}},
     "the labels and source lines the debugger names addresses by, from the program's .s19, "
     ".sym or .cdb (none)"},
    {{{"pins", V::kRequired, "ITEM[/ITEM...]",
       [](Config& c, std::string_view value, bool) -> std::string_view {
         if (!parsePins(value, c.pins))
           return "PORT:HEX or PIN:0|1 items expected, separated by / (A-D, TCAP1, TCAP2, IRQ)";
         return {};
       }}},
     "input pin levels: A:HEX to D:HEX for a port (00), TCAP1:0|1, TCAP2:0|1, IRQ:0|1 (1)"},
    {{{"program-time", V::kOptional, "SECONDS",
       [](Config& c, std::string_view value, bool has_value) -> std::string_view {
         c.program_time = kChipProgramTime;
         if (has_value && !parseSeconds(value, c.program_time)) return "seconds expected";
         return {};
       }}},
     "the bootstrap ROM takes this long to program an EEPROM byte; alone: the "
     "chip's 0.01 (0, no time)"},
    {{{"silent", V::kNone, "",
       [](Config& c, std::string_view, bool) -> std::string_view {
         c.faults.silent = true;
         return {};
       }}},
     "the chip never answers the reset"},
    {{{"late-echo", V::kOptional, "SECONDS",
       [](Config& c, std::string_view value, bool has_value) -> std::string_view {
         c.faults.echo_delay = kLateEcho;
         if (has_value && !parseSeconds(value, c.faults.echo_delay)) return "seconds expected";
         return {};
       }}},
     "every answer comes this late; alone: 0.15 (0)"},
    {{{"stop-after", V::kRequired, "N",
       [](Config& c, std::string_view value, bool) -> std::string_view {
         if (!parseLong(value, c.faults.stop_after)) return "a number of requests expected";
         return {};
       }}},
     "no answers after N requests"},
    {{{"bad-cell", V::kRequired, "ADDR[:XOR]", applyBadCell}},
     "that cell reads back with XOR applied (01)"},
    {{{"lost-cell", V::kRequired, "ADDR",
       [](Config& c, std::string_view value, bool) -> std::string_view {
         long a;
         if (!parseHex(value, 0x1FFF, a)) return "an address from 0 to 1FFF expected";
         c.faults.lost_cell = static_cast<int>(a);
         return {};
       }}},
     "programming that cell echoes the byte sent, but the cell keeps what it held"},
};

const OptionWord* findWord(std::string_view name) {
  for (const OptionRow& row : kRows)
    for (const OptionWord& w : row.words)
      if (!w.name.empty() && w.name == name) return &w;
  return nullptr;
}

// `text` for a cell of a Markdown table, where "|" would end the cell.
std::string cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string OptionWord::shown(std::string_view prefix) const {
  std::string out = std::string(prefix) + std::string(name);
  if (value == WordValue::kRequired) out += "=" + std::string(value_name);
  if (value == WordValue::kOptional) out += "[=" + std::string(value_name) + "]";
  return out;
}

}  // namespace

std::string optionUsage(std::string_view prefix) {
  // "  --bootstrap | --user           the User/Bootstrap switch (bootstrap)"
  constexpr std::size_t kMeaningColumn = 33;
  constexpr std::size_t kWidth = 79;
  std::string out;
  for (const OptionRow& row : kRows) {
    std::string words = "  " + row.words[0].shown(prefix);
    if (!row.words[1].name.empty()) words += " | " + row.words[1].shown(prefix);
    out += twoColumns(words, row.meaning, kMeaningColumn, kWidth);
  }
  return out;
}

std::string_view optionNote() { return kNumbersNote; }

std::string optionMarkdown() {
  std::string out = "| word | what it sets |\n|---|---|\n";
  for (const OptionRow& row : kRows) {
    std::string words = "`" + cell(row.words[0].shown("")) + "`";
    if (!row.words[1].name.empty()) words += ", `" + cell(row.words[1].shown("")) + "`";
    out += "| " + words + " | " + cell(row.meaning) + " |\n";
  }
  return out + "\n" + std::string(kNumbersNote) + "\n";
}

bool applyOption(Config& config, std::string_view word, std::string& error) {
  word = trim(word, kBlanks);
  std::string_view name = word, value;
  bool has_value = false;
  if (auto eq = word.find('='); eq != std::string_view::npos) {
    name = word.substr(0, eq);
    value = word.substr(eq + 1);
    has_value = true;
  }
  const OptionWord* w = findWord(name);
  if (w == nullptr || (w->value == WordValue::kNone && has_value) ||
      (w->value == WordValue::kRequired && !has_value)) {
    error = "unknown board option \"" + std::string(word) + "\"";
    return false;
  }
  Config c = config;
  if (const std::string_view why = w->apply(c, value, has_value); !why.empty()) {
    error = "board option \"" + std::string(word) + "\": " + std::string(why);
    return false;
  }
  config = c;
  return true;
}

bool applyOptions(Config& config, std::string_view words, std::string& error) {
  while (!words.empty()) {
    std::size_t comma = words.find(',');
    std::string_view word = trim(words.substr(0, comma), kBlanks);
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
