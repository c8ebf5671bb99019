#pragma once
// The file that keeps the chip's EEPROM between runs, as the chip keeps it
// between power-ups.  The file is an image of the 8 KB address space,
// $0000 at offset 0; only its EEPROM cells mean anything (the others are
// written as $FF and ignored when read).

#include <cstdint>
#include <cstddef>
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

/// The EEPROM file held open while a burn programs it, so that each byte is
/// in the file before its echo goes out.  The file is made whole when it is
/// opened (every block written), so no write in place needs more space.
class EepromKeeper {
 public:
  EepromKeeper() = default;
  ~EepromKeeper() { close(); }
  EepromKeeper(const EepromKeeper&) = delete;
  EepromKeeper& operator=(const EepromKeeper&) = delete;

  /// Writes the cell `address` of `image` into the file at `path`, opening
  /// (and if need be making) the file first, or again when it has been
  /// removed meanwhile.  Returns false and sets `error` when the byte
  /// cannot be kept.
  bool keep(const std::string& path, std::span<const uint8_t> image, uint16_t address,
            std::string& error);
  /// Flushes the file to the disk and closes it.  False and `error` set
  /// when the flush failed.
  bool close(std::string* error = nullptr);

 private:
  int fd_ = -1;
};

}  // namespace eepgm::board
