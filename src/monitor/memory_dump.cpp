#include "monitor/memory_dump.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/bootstrap.h"
#include "boot/reset_wait.h"
#include "platform/console.h"
#include "platform/keys.h"

namespace eepgm {

namespace {

// The data byte of a request that only reads the cell back.
constexpr uint8_t kReadOnly = 0xFF;
// The last page of the chip's address space ($1F00 to $1FFF).
constexpr int kLastPage = 0x1F;
// Page 0 from $08 to $82 is never requested; those cells show as $FF.
constexpr int kSkipFirst = 0x08;
constexpr int kSkipLast = 0x82;
// Page 2 holds bootstrap ROM only up to $27F; the dump goes on at page 8,
// the main EEPROM.
constexpr int kShortPage = 0x02;
constexpr int kShortPageEnd = 0x7F;
constexpr int kPageAfterShort = 0x08;
constexpr int kBytesPerRow = 16;

// The memory map screen, from row 5 on.
constexpr std::string_view kMemoryMap[] = {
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

// Shows the memory map and asks for the first page.  Returns the page, or
// -1 when the dump is not to start (an empty answer, or one out of range,
// which has been reported).
int askFirstPage(Context& ctx) {
  Screen& s = ctx.screen();
  s.clear();
  s.locate(5, 1);
  for (std::string_view line : kMemoryMap) s.printLine(line);
  s.print("Enter hex number (from $0 to $1F):");
  std::string answer = lineInput(ctx);
  // "$" marks hex; the answer loses its first character while it has one
  // anywhere.
  while (answer.find('$') != std::string::npos) answer.erase(0, 1);
  if (answer.empty()) return -1;
  s.clear();
  s.newline();
  int page = hexValue(answer);
  // A text that is not hex still has a value (hexValue); one below 0 is no
  // page either.
  if (answer.size() > 2 || page > kLastPage || page < 0) {
    s.locate(8, 5);
    s.print("Address out of range");
    pressAnyKey(ctx);
    return -1;
  }
  return page;
}

bool skipped(int page, int low) { return page == 0 && low >= kSkipFirst && low <= kSkipLast; }

// One read request: page, low address, $FF; the reply is what the cell
// holds.  Nothing when no reply came within the time-out.
std::optional<uint8_t> readCell(Context& ctx, int page, int low) {
  bootstrap::Line line{ctx.pf.serial, ctx.pf.waiter, ctx.pf.clock};
  bootstrap::sendRequest(line, static_cast<uint8_t>(page), static_cast<uint8_t>(low), kReadOnly);
  return bootstrap::readEcho(line, line.now());
}

// The text column's character for a byte: the byte itself, or "." for the
// control codes and $FF.
char textChar(uint8_t byte) { return byte < 32 || byte == 0xFF ? '.' : static_cast<char>(byte); }

std::string firstLabel(int page) { return page == 0 ? "00  " : hexText(page) + "00  "; }

std::string rowLabel(int page, int low) { return hexText(page) + hexDigits(low, 2) + "  "; }

// Dumps one page row by row.  Returns false when the chip stopped answering
// (the partial row stays on the screen).
bool dumpPage(Context& ctx, int page) {
  Screen& s = ctx.screen();
  s.print(firstLabel(page));
  std::string text;
  int fields = 0;
  for (int low = 0; low <= 0xFF; ++low) {
    uint8_t byte = 0xFF;
    if (!skipped(page, low)) {
      std::optional<uint8_t> reply = readCell(ctx, page, low);
      if (!reply) return false;
      byte = *reply;
    }
    text += textChar(byte);
    s.print(hexDigits(byte, 2) + " ");
    ++fields;
    if (fields == kBytesPerRow / 2) s.print("- ");
    if (fields < kBytesPerRow) continue;
    s.printLine("  " + text);
    text.clear();
    fields = 0;
    if (low == 0xFF || (page == kShortPage && low == kShortPageEnd)) {
      s.newline();
      return true;
    }
    s.print(rowLabel(page, low + 1));
  }
  return true;
}

}  // namespace

void memoryDump(Context& ctx) {
  Screen& s = ctx.screen();
  int page = askFirstPage(ctx);
  if (page < 0) return;

  ctx.serial().open(bootstrap::kPortSpec);
  if (!resetWait(ctx, ResetVariant::kMemoryDump)) return;
  s.clear();

  for (;;) {
    if (!dumpPage(ctx, page)) {
      ctx.closeAll();
      s.newline();
      // Keys typed while the dump ran answer no report.
      dropTypeAhead(ctx.pf);
      s.printLine("68HC805B6 not responding");
      pressAnyKey(ctx);
      return;
    }
    pressAnyKey(ctx, " or ESC to quit");
    page = page == kShortPage ? kPageAfterShort : page + 1;
    if (page > kLastPage) {
      s.printLine("Out of memory error.");
      s.printLine("Check your assembly file.");
      s.printLine("Command interrupted.");
      ctx.closeAll();
      return;
    }
    if (key::is(ctx.st.lastkey, key::kEsc)) {
      ctx.closeAll();
      return;
    }
  }
}

}  // namespace eepgm
