#pragma once
// The row of a hexadecimal dump, as the memory dump shows chip memory and
// the terminal's hex view shows what the chip sent: a label, 16 byte
// fields with "- " after the 8th, two blanks and the text column.

#include <cstdint>
#include <string>
#include <string_view>

namespace eepgm {

constexpr int kDumpRowBytes = 16;

/// The field of the `index`th byte of a row (from 0): its two digits and a
/// blank, and "- " after the 8th.
std::string dumpField(int index, uint8_t byte);

/// The text column's character for a byte: the byte itself, or "." for the
/// control codes and $FF.
char dumpTextChar(uint8_t byte);

/// A whole row: `label`, the fields of `bytes` (up to 16), two blanks and
/// the text column.  The missing fields of a shorter row are blanks, so
/// that its text column stands where a full row's does.
std::string dumpRow(std::string_view label, std::string_view bytes);

}  // namespace eepgm
