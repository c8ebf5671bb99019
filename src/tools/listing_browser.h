#pragma once
// The listing browser: the assembler's listing "list", a page at a time.

#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// Shows "list" from the current directory; records its name in `modname`
/// and each prompt's key in `lastkey`.
void listingBrowser(Console con, Files& files, State& st);

/// The browser's narrowing of one line: the column cut, the tabs, 80 columns.
std::string browserLine(std::string line);

}  // namespace eepgm
