// The line input's item rules on any typed line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  std::string item;
  bool ok = eepgm::lineItem(line, item);
  // An item is never longer than its line, and a line without quotes or
  // commas is always taken.
  if (item.size() > line.size()) std::abort();
  if (line.find_first_of("\",") == std::string::npos && !ok) std::abort();
  return 0;
}
