// The screen fed arbitrary bytes.
//
// First as the terminal feeds it what the chip sends: the frame drawn (the
// rule on row 24, the status line on row 25), the region set to rows 1-23,
// then the received bytes in reads of any size with their line feeds made
// blanks, and now and then the echo switch redrawn in the status line.  The
// cursor stays in rows 1-23 and rows 24 and 25 are never written over.
//
// Then with any region and the cursor at its top: the cursor never leaves
// the region and nothing is written outside it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace {

constexpr int kTextBottom = 23;
constexpr int kEchoCol = 57;

void terminalScreen(std::string_view bytes) {
  eepgm::Screen s;
  s.locate(25, 10);
  s.print("F10 = exit       F5 = echo toggle       echo = off");
  s.locate(24, 1);
  s.print(std::string(79, '-'));
  s.setRegion(1, kTextBottom);
  s.locate(1, 1);
  const std::string rule = s.rowText(24);
  const std::string status = s.rowText(25);
  bool echo = false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto control = static_cast<uint8_t>(bytes[at++]);
    if (control < 16) {
      // F5: the echo field changes and the cursor goes back where it was.
      int row = s.row(), col = s.col();
      s.locate(25, kEchoCol);
      echo = !echo;
      s.print(echo ? "on " : "off");
      s.locate(row, col);
    }
    std::string got(bytes.substr(at, control % 64));
    at += got.size();
    std::replace(got.begin(), got.end(), '\n', ' ');
    s.deviceWrite(got);
    if (s.row() < 1 || s.row() > kTextBottom || s.col() < 1 || s.col() > 80) std::abort();
    if (s.rowText(24) != rule) std::abort();
    std::string now = s.rowText(25);
    if (now.substr(0, kEchoCol - 1) != status.substr(0, kEchoCol - 1) ||
        now.substr(kEchoCol - 1 + 3) != status.substr(kEchoCol - 1 + 3))
      std::abort();
  }
}

void anyRegion(std::string_view bytes) {
  eepgm::Screen s;
  if (!bytes.empty()) {
    int top = 1 + static_cast<uint8_t>(bytes[0]) % 25;
    s.setRegion(top, top + (bytes.size() > 1 ? static_cast<uint8_t>(bytes[1]) % (26 - top) : 0));
    s.locate(top, 1);
  }
  s.deviceWrite(bytes);
  s.print(bytes);
  if (s.row() < s.regionTop() || s.row() > s.regionBottom() || s.col() < 1 || s.col() > 80)
    std::abort();
  const std::string blank(80, ' ');
  for (int r = 1; r <= 25; ++r)
    if ((r < s.regionTop() || r > s.regionBottom()) && s.rowText(r) != blank) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  terminalScreen(bytes);
  anyRegion(bytes);
  return 0;
}
