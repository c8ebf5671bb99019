#pragma once
// The listing browser: the assembler's listing "list", a page at a time.

#include <string>

#include "state/context.h"

namespace eepgm {

/// Shows "list" from the current directory.
void listingBrowser(Context& ctx);

/// The browser's narrowing of one line: the column cut, the tabs, 80 columns.
std::string browserLine(std::string line);

}  // namespace eepgm
