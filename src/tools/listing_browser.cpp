#include "tools/listing_browser.h"

namespace eepgm {

void listingBrowser(Context&) {}
std::string browserLine(std::string line) { return line; }

}  // namespace eepgm
