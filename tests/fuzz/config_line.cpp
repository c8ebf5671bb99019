// The configuration file's lines: any bytes give the settings they name and
// the file written back holds exactly seven lines.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  eepgm::Settings settings;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    eepgm::readSettingLine(settings, std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  std::string out = eepgm::configurationText(settings);
  std::size_t lines = 0;
  for (std::size_t i = 0; i + 1 < out.size(); ++i)
    if (out[i] == '\r' && out[i + 1] == '\n') ++lines;
  if (lines < 7) std::abort();
  return 0;
}
