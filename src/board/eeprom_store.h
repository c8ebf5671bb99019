#pragma once
// The file that keeps the chip's EEPROM between runs, as the chip keeps it
// between power-ups.  The file is an image of the 8 KB address space,
// $0000 at offset 0; only its EEPROM cells mean anything (the others are
// written as $FF and ignored when read).

#include <cstdint>
#include <span>
#include <string>

namespace eepgm::board {

/// Reads the EEPROM cells of `image` (one byte per address) from `path`.
/// Cells the file does not reach are left as they are.  A missing file is
/// not an error (nothing is read).  Returns false and sets `error` when the
/// file exists but cannot be read.
bool loadEeprom(const std::string& path, std::span<uint8_t> image, std::string& error);

/// Writes the EEPROM cells of `image` to `path` so that a crash never leaves
/// half a file: a temporary file beside it, flushed to the disk, then
/// renamed over it.  Creates the folder when it is missing.  Returns false
/// and sets `error` on failure; the old file is then untouched.
bool saveEeprom(const std::string& path, std::span<const uint8_t> image, std::string& error);

}  // namespace eepgm::board
