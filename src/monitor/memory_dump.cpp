#include "monitor/memory_dump.h"

#include <optional>
#include <string>
#include <string_view>

#include "chip/memory_map.h"
#include "monitor/dump_row.h"
#include "platform/keys.h"

namespace eepgm {

namespace {

// Page 0 is not read from the first register after the ports up to the RAM
// the bootstrap ROM keeps for itself.
constexpr uint16_t kSkipFirst = chip::kPortRegistersLast + 1;
constexpr uint16_t kSkipLast = chip::kBootstrapUserRamFirst - 1;
static_assert(kSkipFirst == 0x08 && kSkipLast == 0x82);
// Page 2 holds bootstrap ROM 1 only up to $27F; nothing answers from there
// to the main EEPROM, where the dump goes on.
constexpr unsigned kShortPage = (chip::kUnusedFirst - 1) / chip::kPageSize;
constexpr unsigned kShortPageLast = (chip::kUnusedFirst - 1) % chip::kPageSize;
constexpr unsigned kPageAfterShort = chip::kMainEepromFirst / chip::kPageSize;
static_assert(kShortPage == 2 && kShortPageLast == 0x7F && kPageAfterShort == 8);
static_assert(chip::kLastPage == 0x1F);

// The memory map screen, from row 5 on.
constexpr std::string_view kMapScreen[] = {
    "68HC805B6 memory map:",
    "",
    "   To dump:                                 Enter:",
    " -----------                                -----",
    " $00 - $1F     : I/O                           0",
    " $20 - $4F     : User EEPROM6 (48 bytes)       0",
    " $50 - $BF     : RAM                           0",
    " $83 - $E4     : User RAM in bootstrap mode    0",
    " $C0 - $FF     : Stack                         0",
    " $100          : Option EEPROM1 protection     1",
    " $101 - $1FF   : EEPROM1                       1",
    " $200 - $27F   : Bootstrap ROM 1               2",
    " $800 - $1EFF  : Main EEPROM6 area             8 to 1E",
    " $1F00 - $1FEF : Bootstrap ROM 2               1F",
    " $1FE0 - $1FEF : Bootstrap Vectors ROM         1F",
    " $1FF0 - $1FFF : User vector EEPROM            1F",
    "",
};

// True for a cell the dump never asks for: on page 0, from the first
// register after the ports to the RAM the bootstrap ROM keeps ($08-$82).
// It shows as $FF.
bool dumpSkips(uint16_t address) { return address >= kSkipFirst && address <= kSkipLast; }

// The last place (low address byte) the dump shows of `page`: $FF, but $7F
// on page 2, where bootstrap ROM 1 ends.
unsigned lastDumpedPlace(unsigned page) {
  return page == kShortPage ? kShortPageLast : chip::kPageSize - 1;
}

// The page the dump shows after `page`: the next one, but the main EEPROM's
// first page (8) after page 2.  Beyond chip::kLastPage the dump ends.
unsigned nextDumpPage(unsigned page) { return page == kShortPage ? kPageAfterShort : page + 1; }

// Reads the cells of `page` the dump shows, in address order, one request
// at a time, and hands each to `cell` (a skipped one as $FF, with nothing
// sent).  False when a reply did not come in time.  Draws nothing.
bool readDumpPage(bootstrap::Line& line, unsigned page,
                  const std::function<void(uint16_t address, uint8_t value)>& cell) {
  const unsigned last = lastDumpedPlace(page);
  for (unsigned place = 0; place <= last; ++place) {
    auto address = static_cast<uint16_t>(page * chip::kPageSize + place);
    uint8_t byte = 0xFF;
    if (!dumpSkips(address)) {
      std::optional<uint8_t> reply = bootstrap::readCell(line, address);
      if (!reply) return false;
      byte = *reply;
    }
    cell(address, byte);
  }
  return true;
}

std::string firstLabel(unsigned page) { return page == 0 ? "00  " : hexText(page) + "00  "; }

std::string rowLabel(unsigned page, unsigned place) {
  return hexText(page) + hexDigits(place, 2) + "  ";
}

// Shows one page row by row as its cells come, and keeps the address of
// the last cell the chip answered for in `answered`.  Returns false when
// the chip stopped answering (the partial row stays on the screen).
bool showPage(Screen& s, bootstrap::Line& line, unsigned page, std::optional<uint16_t>& answered) {
  s.print(firstLabel(page));
  std::string text;
  int fields = 0;
  const unsigned last = lastDumpedPlace(page);
  return readDumpPage(line, page, [&](uint16_t address, uint8_t byte) {
    if (!dumpSkips(address)) answered = address;
    text += dumpTextChar(byte);
    s.print(dumpField(fields, byte));
    ++fields;
    if (fields < kDumpRowBytes) return;
    s.printLine("  " + text);
    text.clear();
    fields = 0;
    const unsigned place = address % chip::kPageSize;
    if (place == last) {
      s.newline();
      return;
    }
    s.print(rowLabel(page, place + 1));
  });
}

}  // namespace

int askFirstPage(Console con, std::string& lastkey) {
  Screen& s = con.screen;
  s.clear();
  s.locate(5, 1);
  for (std::string_view text : kMapScreen) s.printLine(text);
  s.print("Enter hex number (from $0 to $1F):");
  std::string answer = lineInput(con);
  // "$" marks hex; the answer loses its first character while it has one
  // anywhere.
  while (answer.find('$') != std::string::npos) answer.erase(0, 1);
  if (answer.empty()) return -1;
  s.clear();
  s.newline();
  int page = hexValue(answer);
  // A text that is not hex still has a value (hexValue); one below 0 is no
  // page either.
  if (answer.size() > 2 || page > static_cast<int>(chip::kLastPage) || page < 0) {
    s.locate(8, 5);
    s.print("Address out of range");
    pressAnyKey(con, lastkey);
    return -1;
  }
  return page;
}

void showMemoryDump(Console con, bootstrap::Line& line, Files& files, std::string& lastkey,
                    unsigned first_page) {
  Screen& s = con.screen;
  s.clear();
  std::optional<uint16_t> answered;
  for (unsigned page = first_page;;) {
    bool shown;
    try {
      shown = showPage(s, line, page, answered);
    } catch (PortLost& e) {
      // The rows shown stay above the report.
      e.setDone(answered ? "Last address the chip answered for: " + hexDigits(*answered, 4)
                         : std::string("The chip answered no request of the dump"));
      throw;
    }
    if (!shown) {
      closeAll(line.serial, files);
      s.newline();
      // Keys typed while the dump ran answer no report.
      dropTypeAhead(con.keyboard);
      s.printLine("68HC805B6 not responding");
      pressAnyKey(con, lastkey);
      return;
    }
    pressAnyKey(con, lastkey, " or ESC to quit");
    page = nextDumpPage(page);
    if (page > chip::kLastPage) {
      s.printLine("Out of memory error.");
      s.printLine("Check your assembly file.");
      s.printLine("Command interrupted.");
      closeAll(line.serial, files);
      return;
    }
    if (key::is(lastkey, key::kEsc)) {
      closeAll(line.serial, files);
      return;
    }
  }
}

}  // namespace eepgm
