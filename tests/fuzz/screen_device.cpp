// The screen fed arbitrary bytes, as the terminal feeds it what the chip
// sends: the cursor never leaves the screen and every cell stays a byte.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  eepgm::Screen s;
  if (size > 0) {
    int top = 1 + data[0] % 25;
    s.setRegion(top, top + (size > 1 ? data[1] % (26 - top) : 0));
    s.locate(top, 1);
  }
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  s.deviceWrite(bytes);
  s.print(bytes);
  if (s.row() < 1 || s.row() > 25 || s.col() < 1 || s.col() > 80) std::abort();
  for (int r = 1; r <= 25; ++r)
    if (s.rowText(r).size() != 80) std::abort();
  return 0;
}
