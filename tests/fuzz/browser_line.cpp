// The listing browser's narrowing of a line, on any bytes: at most 80
// columns, no tab left, and the text kept in order: the cut and the tabs
// only add or remove blanks, so what shows is the line's text from its start,
// all of it when the line fits the screen.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/screen.h"
#include "tools/listing_browser.h"

namespace {

// The characters of a text that are neither blanks nor tabs.
std::string ink(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\t') out += c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  std::string shown = eepgm::browserLine(line);
  if (shown.size() > eepgm::Screen::kCols) std::abort();
  if (shown.find('\t') != std::string::npos) std::abort();
  std::string text = ink(line), shown_text = ink(shown);
  if (text.compare(0, shown_text.size(), shown_text) != 0) std::abort();
  // A tab takes three columns, so a line whose tabs widen it past the
  // screen is the only kind that may lose text.
  std::size_t tabs = 0;
  for (char c : line) tabs += c == '\t';
  if (line.size() + 2 * tabs <= eepgm::Screen::kCols && shown_text != text) std::abort();
  return 0;
}
