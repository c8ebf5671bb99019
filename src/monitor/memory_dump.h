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

/// True for a cell the dump never asks for: on page 0, from the first
/// register after the ports to the RAM the bootstrap ROM keeps ($08-$82).
/// It shows as $FF.
bool dumpSkips(uint16_t address);

/// The last place (low address byte) the dump shows of `page`: $FF, but $7F
/// on page 2, where bootstrap ROM 1 ends.
unsigned lastDumpedPlace(unsigned page);

/// The page the dump shows after `page`: the next one, but the main
/// EEPROM's first page (8) after page 2.  Beyond chip::kLastPage the dump
/// ends.
unsigned nextDumpPage(unsigned page);

/// Reads the cells of `page` the dump shows, in address order, one request
/// at a time, and hands each to `cell` (a skipped one as $FF, with nothing
/// sent).  Returns false when a reply did not come in time; the cells
/// before it have been handed over.  Draws nothing.
bool readDumpPage(bootstrap::Line& line, unsigned page,
                  const std::function<void(uint16_t address, uint8_t value)>& cell);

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
