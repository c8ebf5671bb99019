/*
 * Builds a dump row from fields of fixed width, collecting the text column alongside and adding it
 * last.
 */
#include "monitor/dump_row.h"

#include "platform/console.h"

namespace eepgm {

std::string dumpField(int index, uint8_t byte) {
  std::string field = hexDigits(byte, 2) + " ";
  if (index == kDumpRowBytes / 2 - 1) field += "- ";
  return field;
}

char dumpTextChar(uint8_t byte) {
  return byte < 32 || byte == 0xFF ? '.' : static_cast<char>(byte);
}

std::string dumpRow(std::string_view label, std::string_view bytes) {
  std::string row(label);
  std::string text;
  for (int i = 0; i < kDumpRowBytes; ++i) {
    if (static_cast<std::size_t>(i) < bytes.size()) {
      const auto b = static_cast<uint8_t>(bytes[static_cast<std::size_t>(i)]);
      row += dumpField(i, b);
      text += dumpTextChar(b);
    } else {
      // Blanks as wide as the missing field, 3 or 5 for the 8th, whose "- " is left out too.
      row += std::string(dumpField(i, 0).size(), ' ');
    }
  }
  return row + "  " + text;
}

}  // namespace eepgm
