#include "platform/pc_keyboard.h"

#include <array>

namespace eepgm::pc {
namespace {

// A character key's four cells from its scan code and characters.  Alt
// gives an extended key: the key's scan code, or for the digit row a code
// of its own.
constexpr KeyRow chars(uint8_t scan, char normal, char shifted, int ctrl, uint8_t alt = 0) {
  const auto word = [scan](int c) {
    return static_cast<uint16_t>(scan << 8 | (static_cast<unsigned>(c) & 0xff));
  };
  return {Named::kNone,
          normal,
          word(normal),
          word(shifted),
          ctrl < 0 ? uint16_t{0} : word(ctrl),
          static_cast<uint16_t>((alt != 0 ? alt : scan) << 8)};
}

constexpr KeyRow named(Named key, uint16_t normal, uint16_t shift, uint16_t ctrl, uint16_t alt) {
  return {key, '\0', normal, shift, ctrl, alt};
}

// Ctrl gives no character with this key.
constexpr int kNoCtrl = -1;

// The keyboard's keys with what the BIOS returns for each, in hex as the
// keyboard's documentation lists them (scan code, then character).  The
// gray cursor and editing keys give the same with Shift as alone.
// clang-format off
constexpr std::array kTable = {
    //    key                 alone   Shift   Ctrl    Alt
    // (a character key: scan code, character alone, with Shift, with Ctrl,
    // and Alt's own code where it is not the scan code)
    named(Named::kEsc,       0x011B, 0x011B, 0x011B, 0x0100),
    chars(0x02, '1', '!', kNoCtrl, 0x78),
    chars(0x03, '2', '@', 0x00, 0x79),  // Ctrl-2 (Ctrl-@) is the extended key 3
    chars(0x04, '3', '#', kNoCtrl, 0x7A),
    chars(0x05, '4', '$', kNoCtrl, 0x7B),
    chars(0x06, '5', '%', kNoCtrl, 0x7C),
    chars(0x07, '6', '^', 0x1E, 0x7D),
    chars(0x08, '7', '&', kNoCtrl, 0x7E),
    chars(0x09, '8', '*', kNoCtrl, 0x7F),
    chars(0x0A, '9', '(', kNoCtrl, 0x80),
    chars(0x0B, '0', ')', kNoCtrl, 0x81),
    chars(0x0C, '-', '_', 0x1F, 0x82),
    chars(0x0D, '=', '+', kNoCtrl, 0x83),
    named(Named::kBackspace, 0x0E08, 0x0E08, 0x0E7F, 0x0E00),
    named(Named::kTab,       0x0F09, 0x0F00, 0x9400, 0xA500),
    chars(0x10, 'q', 'Q', 0x11),
    chars(0x11, 'w', 'W', 0x17),
    chars(0x12, 'e', 'E', 0x05),
    chars(0x13, 'r', 'R', 0x12),
    chars(0x14, 't', 'T', 0x14),
    chars(0x15, 'y', 'Y', 0x19),
    chars(0x16, 'u', 'U', 0x15),
    chars(0x17, 'i', 'I', 0x09),
    chars(0x18, 'o', 'O', 0x0F),
    chars(0x19, 'p', 'P', 0x10),
    chars(0x1A, '[', '{', 0x1B),
    chars(0x1B, ']', '}', 0x1D),
    named(Named::kEnter,     0x1C0D, 0x1C0D, 0x1C0A, 0x1C00),
    chars(0x1E, 'a', 'A', 0x01),
    chars(0x1F, 's', 'S', 0x13),
    chars(0x20, 'd', 'D', 0x04),
    chars(0x21, 'f', 'F', 0x06),
    chars(0x22, 'g', 'G', 0x07),
    chars(0x23, 'h', 'H', 0x08),
    chars(0x24, 'j', 'J', 0x0A),
    chars(0x25, 'k', 'K', 0x0B),
    chars(0x26, 'l', 'L', 0x0C),
    chars(0x27, ';', ':', kNoCtrl),
    chars(0x28, '\'', '"', kNoCtrl),
    chars(0x29, '`', '~', kNoCtrl),
    chars(0x2B, '\\', '|', 0x1C),
    chars(0x2C, 'z', 'Z', 0x1A),
    chars(0x2D, 'x', 'X', 0x18),
    chars(0x2E, 'c', 'C', 0x03),
    chars(0x2F, 'v', 'V', 0x16),
    chars(0x30, 'b', 'B', 0x02),
    chars(0x31, 'n', 'N', 0x0E),
    chars(0x32, 'm', 'M', 0x0D),
    chars(0x33, ',', '<', kNoCtrl),
    chars(0x34, '.', '>', kNoCtrl),
    chars(0x35, '/', '?', kNoCtrl),
    named(Named::kF1,        0x3B00, 0x5400, 0x5E00, 0x6800),
    named(Named::kF2,        0x3C00, 0x5500, 0x5F00, 0x6900),
    named(Named::kF3,        0x3D00, 0x5600, 0x6000, 0x6A00),
    named(Named::kF4,        0x3E00, 0x5700, 0x6100, 0x6B00),
    named(Named::kF5,        0x3F00, 0x5800, 0x6200, 0x6C00),
    named(Named::kF6,        0x4000, 0x5900, 0x6300, 0x6D00),
    named(Named::kF7,        0x4100, 0x5A00, 0x6400, 0x6E00),
    named(Named::kF8,        0x4200, 0x5B00, 0x6500, 0x6F00),
    named(Named::kF9,        0x4300, 0x5C00, 0x6600, 0x7000),
    named(Named::kF10,       0x4400, 0x5D00, 0x6700, 0x7100),
    named(Named::kF11,       0x8500, 0x8700, 0x8900, 0x8B00),
    named(Named::kF12,       0x8600, 0x8800, 0x8A00, 0x8C00),
    named(Named::kHome,      0x4700, 0x4700, 0x7700, 0x9700),
    named(Named::kUp,        0x4800, 0x4800, 0x8D00, 0x9800),
    named(Named::kPageUp,    0x4900, 0x4900, 0x8400, 0x9900),
    named(Named::kLeft,      0x4B00, 0x4B00, 0x7300, 0x9B00),
    named(Named::kRight,     0x4D00, 0x4D00, 0x7400, 0x9D00),
    named(Named::kEnd,       0x4F00, 0x4F00, 0x7500, 0x9F00),
    named(Named::kDown,      0x5000, 0x5000, 0x9100, 0xA000),
    named(Named::kPageDown,  0x5100, 0x5100, 0x7600, 0xA100),
    named(Named::kInsert,    0x5200, 0x5200, 0x9200, 0xA200),
    named(Named::kDelete,    0x5300, 0x5300, 0x9300, 0xA300),
};
// clang-format on

/// The cell of a row that the modifiers choose.
uint16_t cell(const KeyRow& row, unsigned modifiers) {
  if (modifiers & kAlt) return row.alt;
  if (modifiers & kCtrl) return row.ctrl;
  if (modifiers & kShift) return row.shift;
  return row.normal;
}

uint8_t charOf(uint16_t word) { return static_cast<uint8_t>(word & 0xff); }

/// The named keys whose modified forms the menus read as the key alone.
bool folds(Named key) { return key >= Named::kEnter; }

}  // namespace

std::span<const KeyRow> table() { return kTable; }

std::string dosKey(uint16_t word) {
  if (word == 0) return "";
  const char c = static_cast<char>(charOf(word));
  if (c != '\0') return std::string(1, c);
  return std::string{'\0', static_cast<char>(word >> 8)};
}

std::string namedKey(Named key, unsigned modifiers) {
  for (const KeyRow& row : kTable) {
    if (row.named != key || key == Named::kNone) continue;
    const uint16_t word = cell(row, modifiers);
    return dosKey(word != 0 ? word : row.normal);
  }
  return "";
}

std::string charKey(char c, unsigned modifiers) {
  if (c == '\0') return "";
  for (const KeyRow& row : kTable) {
    if (row.named != Named::kNone) continue;
    if (charOf(row.normal) != static_cast<uint8_t>(c) &&
        charOf(row.shift) != static_cast<uint8_t>(c))
      continue;
    // The character says whether Shift was down; the modifiers may say so
    // too.
    if (charOf(row.shift) == static_cast<uint8_t>(c) && charOf(row.normal) != charOf(row.shift))
      modifiers |= kShift;
    return dosKey(cell(row, modifiers));
  }
  return "";
}

std::string withoutModifiers(std::string_view key) {
  if (key.empty()) return "";
  for (const KeyRow& row : kTable) {
    if (!folds(row.named)) continue;
    for (uint16_t word : {row.shift, row.ctrl, row.alt})
      if (word != row.normal && dosKey(word) == key) return dosKey(row.normal);
  }
  return std::string(key);
}

}  // namespace eepgm::pc
