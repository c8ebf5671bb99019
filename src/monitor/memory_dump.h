#pragma once
// The memory dump: chip memory read back through the bootstrap ROM, a page
// of 256 bytes at a time.  The exchange (which cells of a page are asked
// for, and which page follows) is apart from the screen, which asks for the
// first page, then shows rows of 16 bytes with a pause after each page.

#include <cstdint>
#include <functional>
#include <string>

#include "link/bootstrap.h"
#include "platform/console.h"
#include "platform/files.h"

namespace eepgm {

/// Shows the memory map and asks for the first page.  Returns the page, or
/// -1 when the dump is not to start (an empty answer, or one out of range,
/// which has been reported and its prompt answered into `lastkey`).
int askFirstPage(Console con, std::string& lastkey);

/// The dump from `first_page` on, on the line the chip has just answered on
/// after its reset (the caller ran the reset wait): clears the screen, then
/// page after page with the press-any-key prompt between them, until ESC
/// there, the last page, or a reply that does not come.  Every end closes
/// every file and the port.  The prompts' keys go into `lastkey`.
void showMemoryDump(Console con, bootstrap::Line& line, Files& files, std::string& lastkey,
                    unsigned first_page);

}  // namespace eepgm
