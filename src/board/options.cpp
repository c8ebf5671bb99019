// Placeholder until the board's options land.
#include "board/options.h"

namespace eepgm::board {

bool applyOption(Config&, std::string_view word, std::string& error) {
  error = "unknown board option \"" + std::string(word) + "\"";
  return false;
}

bool applyOptions(Config& config, std::string_view words, std::string& error) {
  return words.empty() || applyOption(config, words, error);
}

std::string defaultEepromFile() { return {}; }

}  // namespace eepgm::board
