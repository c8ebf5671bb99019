// The port text parser: every text parses to settings a port can take, or
// fails with error 64 or 68.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "platform/serial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    eepgm::chip::LineFormat p = eepgm::parsePortSpec(text);
    if (p.baud <= 0 || p.data_bits < 5 || p.data_bits > 8 || (p.stop_bits != 1 && p.stop_bits != 2))
      std::abort();
    if (std::string("NOEMS").find(p.parity) == std::string::npos) std::abort();
  } catch (const eepgm::DosError& e) {
    if (e.number() != 64 && e.number() != 68) std::abort();
  }
  return 0;
}
