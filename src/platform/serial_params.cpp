// The DOS port text: "COMn:" and then up to four positional line fields
// (baud, parity, data bits, stop bits) and the options behind them.  The
// first four fields are always the line fields, so an option written too
// early ("COM1: 1200,CS,...") stands in the parity field and is refused.

#include <algorithm>
#include <string>
#include <vector>

#include "chip/text.h"
#include "platform/errors.h"
#include "platform/serial.h"

namespace eepgm {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// The value of a field of decimal digits only (no sign, no blanks inside),
/// or -1 when it is anything else or too long to be a sensible number.
long decimal(std::string_view s) {
  if (s.empty() || s.size() > 9) return -1;
  long v = 0;
  for (char c : s) {
    if (!isDigit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

[[noreturn]] void refuse(std::string_view text, const std::string& why) {
  throw DosError(dos::kBadFileName, "port text \"" + std::string(text) + "\": " + why);
}

// The rates a line can be set to: the standard rates of a PC port and of the
// host's termios.  Whether the device in use offers the higher ones is for
// the port to say when it opens.
constexpr int kBauds[] = {50,      75,      110,     134,     150,     200,    300,     600,
                          1200,    1800,    2400,    4800,    9600,    19200,  38400,   57600,
                          115200,  230400,  460800,  500000,  576000,  921600, 1000000, 1152000,
                          1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

// What a port text's empty (or missing) line field sets, as DOS has it.
constexpr chip::LineFormat kEmptyFields{300, 'E', 7, 1, false};

// Options that stand alone, and options that may carry a number directly
// behind their letters (CS500: wait up to 500 ms for CTS).  CS, DS and CD
// without a number mean the line is not waited for, which is all this port
// ever does; the others are accepted as a DOS port accepts them.
constexpr std::string_view kPlainOptions[] = {"BIN", "ASC", "LF", "RS", "PE"};
constexpr std::string_view kNumberOptions[] = {"CS", "DS", "CD", "OP", "TB", "RB"};

bool validOption(std::string_view opt) {
  for (std::string_view o : kPlainOptions)
    if (opt == o) return true;
  for (std::string_view o : kNumberOptions) {
    if (opt.substr(0, o.size()) != o) continue;
    std::string_view number = opt.substr(o.size());
    if (number.empty() || decimal(number) >= 0) return true;
  }
  return false;
}

std::vector<std::string_view> splitFields(std::string_view s) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t comma = s.find(',');
    fields.push_back(trim(s.substr(0, comma), kBlanks));
    if (comma == std::string_view::npos) return fields;
    s.remove_prefix(comma + 1);
  }
}

}  // namespace

chip::LineFormat parsePortSpec(std::string_view text) {
  const std::string t = upper(trim(text, kBlanks));
  std::string_view rest = t;

  // "COM", the port number, ":".
  if (rest.substr(0, 3) != "COM") refuse(text, "not a COM port");
  rest.remove_prefix(3);
  std::size_t digits = 0;
  while (digits < rest.size() && isDigit(rest[digits])) ++digits;
  if (digits == 0 || digits >= rest.size() || rest[digits] != ':') refuse(text, "not a COM port");
  std::string_view port = rest.substr(0, digits);
  if (port != "1")
    throw DosError(dos::kDeviceUnavailable, "COM" + std::string(port) + " is not there");
  rest.remove_prefix(digits + 1);

  const std::vector<std::string_view> fields = splitFields(rest);
  auto field = [&fields](std::size_t i) {
    return i < fields.size() ? fields[i] : std::string_view();
  };

  chip::LineFormat p = kEmptyFields;
  if (std::string_view baud = field(0); !baud.empty()) {
    long value = decimal(baud);
    if (value < 0) refuse(text, "baud rate \"" + std::string(baud) + "\" is not a number");
    if (std::find(std::begin(kBauds), std::end(kBauds), value) == std::end(kBauds))
      refuse(text, "baud rate " + std::string(baud) + " is not offered");
    p.baud = static_cast<int>(value);
  }
  if (std::string_view parity = field(1); !parity.empty()) {
    if (parity.size() != 1 || std::string_view("NOEMS").find(parity[0]) == std::string_view::npos)
      refuse(text, "parity \"" + std::string(parity) + "\" is not N, O, E, M or S");
    p.parity = parity[0];
  }
  if (std::string_view data = field(2); !data.empty()) {
    long value = decimal(data);
    if (value < 5 || value > 8)
      refuse(text, "data bits \"" + std::string(data) + "\" are not 5 to 8");
    p.data_bits = static_cast<int>(value);
  }
  if (std::string_view stop = field(3); !stop.empty()) {
    long value = decimal(stop);
    if (value != 1 && value != 2)
      refuse(text, "stop bits \"" + std::string(stop) + "\" are not 1 or 2");
    p.stop_bits = static_cast<int>(value);
  }

  bool asc = false;
  for (std::size_t i = 4; i < fields.size(); ++i) {
    std::string_view opt = fields[i];
    // An empty option (two commas) says nothing and does no harm.
    if (opt.empty()) continue;
    if (!validOption(opt)) refuse(text, "unknown option \"" + std::string(opt) + "\"");
    if (opt == "BIN") p.bin = true;
    if (opt == "ASC") asc = true;
  }
  if (p.bin && asc) refuse(text, "BIN and ASC together");
  return p;
}

std::string describeParams(const chip::LineFormat& p) {
  return std::to_string(p.baud) + "," + p.parity + "," + std::to_string(p.data_bits) + "," +
         std::to_string(p.stop_bits);
}

}  // namespace eepgm
