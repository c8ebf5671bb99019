#pragma once
// The file that keeps the chip's EEPROM between runs, as the chip keeps it
// between power-ups.  The file is an image of the 8 KB address space,
// $0000 at offset 0; only its EEPROM cells mean anything (the others are
// written as $FF and ignored when read).
//
// One board holds the file at a time: it is locked (flock, on the file
// itself, so that a second name or a hard link is the same file) from the
// board's start to its end.  The lock would not survive a new file renamed
// over the old one, so the file is only ever written in place; a new file
// is made whole under a temporary name, locked, and linked to its name,
// which never replaces anything.  Only a regular file is taken: a device,
// a FIFO, a folder or a socket named as the file is refused at once, never
// waited on and never written.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace eepgm::board {

/// Puts the EEPROM cells of `file` (the bytes of an EEPROM file, which may
/// be short or long) into `image` (one byte per address); cells the file
/// does not reach are left as they are.
void cellsFromFile(std::span<const uint8_t> file, std::span<uint8_t> image);

/// The EEPROM file a board holds.
class EepromFile {
 public:
  /// How an open went.
  enum class Opened {
    kHeld,     // the file is this board's, its cells read
    kNotMade,  // there is no file and none could be made (a folder that
               // cannot be written); a later keep or save tries again
    kBusy,     // another board holds it
    kRefused,  // it is no regular file, or cannot be read: never written
  };

  EepromFile() = default;
  ~EepromFile() { release(); }
  EepromFile(const EepromFile&) = delete;
  EepromFile& operator=(const EepromFile&) = delete;

  /// Opens the file at `path` (the file a symbolic link names, which stays
  /// a link), making it from `image` with its folder when there is none,
  /// locks it and reads its cells into `image`.  `error` says why when the
  /// result is not kHeld ("PATH: in use by another board").
  Opened open(const std::string& path, std::span<uint8_t> image, std::string& error);
  /// True while the file is open and locked.
  bool held() const { return fd_ >= 0; }

  /// Writes the cell `address` of `image` into the file, making the file
  /// again (from `image`) when it has been removed meanwhile.  False and
  /// `error` set when the byte cannot be kept.
  bool keep(std::span<const uint8_t> image, uint16_t address, std::string& error);
  /// Writes every EEPROM cell of `image` into the file, whole or not at
  /// all: a failure (a full disk) leaves the file as it was.
  bool save(std::span<const uint8_t> image, std::string& error);
  /// Flushes what was kept to the disk.
  bool flush(std::string& error);
  /// Closes the file; its lock goes with it.
  void release();

 private:
  // Takes the file again (made from `image` when it is gone), without
  // reading it.  False with `error` set when it cannot.
  bool retake(std::span<const uint8_t> image, std::string& error);
  Opened take(std::span<const uint8_t> image, std::string& error);

  int fd_ = -1;
  bool read_only_ = false;  // the user may read the file, not write it
  std::string name_;        // the file as it was named
  std::string path_;        // the file itself, links followed
};

}  // namespace eepgm::board
