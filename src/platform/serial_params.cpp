#include <cctype>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/serial.h"

namespace eepgm {

namespace {

std::string trim(std::string_view s) {
  std::size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  std::size_t b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

std::string upperCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool allDigits(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

[[noreturn]] void bad(std::string_view text, const std::string& why) {
  throw DosError(dos::kBadFileName, "port text \"" + std::string(text) + "\": " + why);
}

// The rates a port can be set to.
constexpr int kBauds[] = {50,    75,    110,   134,   150,    200,    300,    600,
                          1200,  1800,  2400,  4800,  9600,   19200,  38400,  57600,
                          115200, 230400, 460800, 921600};

// Options after the four line fields.  Those that take a number take it
// directly behind their letters (CS500); CS, DS and CD given alone mean
// that the line is not waited for.
bool validOption(const std::string& opt) {
  static const char* with_number[] = {"CS", "DS", "CD", "OP", "TB", "RB"};
  static const char* alone[] = {"BIN", "ASC", "LF", "RS", "PE"};
  for (const char* a : alone)
    if (opt == a) return true;
  for (const char* w : with_number) {
    std::string_view wv = w;
    if (opt.compare(0, wv.size(), wv) == 0) {
      std::string rest = opt.substr(wv.size());
      if (rest.empty() || allDigits(rest)) return true;
    }
  }
  return false;
}

}  // namespace

LineParams parsePortSpec(std::string_view text) {
  std::string t = upperCopy(trim(text));
  if (t.size() < 5 || t.compare(0, 3, "COM") != 0 || t[4] != ':' ||
      !std::isdigit(static_cast<unsigned char>(t[3])))
    bad(text, "not a COM port text");
  if (t[3] != '1')
    throw DosError(dos::kDeviceUnavailable, std::string(t.substr(0, 4)) + " is not there");
  std::vector<std::string> fields;
  std::string rest = t.substr(5);
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = rest.find(',', start);
    fields.push_back(trim(rest.substr(start, comma == std::string::npos ? std::string::npos
                                                                        : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  LineParams p;
  auto field = [&](std::size_t i) -> const std::string& {
    static const std::string empty;
    return i < fields.size() ? fields[i] : empty;
  };
  if (!field(0).empty()) {
    if (!allDigits(field(0))) bad(text, "baud rate \"" + field(0) + "\"");
    int baud = std::stoi(field(0));
    bool known = false;
    for (int b : kBauds) known = known || b == baud;
    if (!known) bad(text, "baud rate " + field(0) + " is not offered");
    p.baud = baud;
  }
  if (!field(1).empty()) {
    const std::string& par = field(1);
    if (par.size() != 1 || std::string_view("NOEMS").find(par[0]) == std::string_view::npos)
      bad(text, "parity \"" + par + "\"");
    p.parity = par[0];
  }
  if (!field(2).empty()) {
    if (!allDigits(field(2)) || field(2).size() != 1 || field(2)[0] < '5' || field(2)[0] > '8')
      bad(text, "data bits \"" + field(2) + "\"");
    p.data_bits = field(2)[0] - '0';
  }
  if (!field(3).empty()) {
    if (field(3) != "1" && field(3) != "2") bad(text, "stop bits \"" + field(3) + "\"");
    p.stop_bits = field(3)[0] - '0';
  }
  for (std::size_t i = 4; i < fields.size(); ++i) {
    const std::string& opt = fields[i];
    if (opt.empty()) continue;
    if (!validOption(opt)) bad(text, "option \"" + opt + "\"");
    if (opt == "BIN") p.bin = true;
  }
  return p;
}

std::string describeParams(const LineParams& p) {
  return std::to_string(p.baud) + "," + p.parity + "," + std::to_string(p.data_bits) + "," +
         std::to_string(p.stop_bits);
}

}  // namespace eepgm
