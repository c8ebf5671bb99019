#pragma once
// The batch programmer's exchanges with one chip, with no screen: the burn
// and the RAM load are the menu program's own screen-free exchanges
// (boot/eeprom_burn.h, boot/ram_load.h), told as counts, a first failure
// and an outcome; the read-back and the reading of a range read cells
// (bootstrap::readCell).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "boot/ram_load.h"
#include "boot/srecord.h"
#include "link/bootstrap.h"
#include "platform/files.h"

namespace eepgm::batch {

/// How far a board's work has come, read by the progress display while the
/// board's thread writes it.
struct Progress {
  enum Phase : int {
    kWaiting,
    kResetWait,
    kBurning,
    kVerifying,
    kReading,
    kLoading,
    kAttached,
    kDone
  };
  std::atomic<int> phase{kWaiting};
  std::atomic<long> done{0};
  std::atomic<long> total{0};
  std::atomic<bool> ok{true};  // at kDone: the board's work succeeded
  void start(Phase p, long of) {
    done = 0;
    total = of;
    phase = p;
  }
};

/// The first byte that failed.
struct Failure {
  uint16_t address = 0;
  uint8_t sent = 0;
  std::optional<uint8_t> read;                // nothing: no answer in time
  std::optional<uint8_t> old = std::nullopt;  // what the cell held before the burn, where read
};

/// How an exchange ended.
struct Outcome {
  bool ok = true;
  std::optional<Failure> failure;
  std::string message;   // what went wrong, in plain words ("" when ok)
  bool stopped = false;  // the exchange stopped there (else it went on)
  // The board said why it failed (a byte it could not keep): the values
  // read tell nothing of the cell.
  bool board_said = false;
};

/// Which cells a read-back can check: EEPROM1 with its option byte
/// ($0100-$01FF), the main EEPROM ($0800-$1EFF) and the user vectors
/// ($1FF0-$1FFF).  The user EEPROM is checked by its echo; I/O, RAM and
/// ROM cannot be.
bool readBackCovers(uint16_t address);
/// True for the user EEPROM ($0020-$004F), whose echo the burn checks.
bool echoCovers(uint16_t address);

/// What a file holds for the read-back: the last byte the file sends to
/// each address the read-back covers.
struct Image {
  std::array<int16_t, 0x2000> cell;  // -1: the file sends nothing there
  long count = 0;                    // cells set
  Image() { cell.fill(-1); }
};

/// The data bytes of a checked file: all of them, those the read-back
/// covers, and those the echo covers.
struct FileCounts {
  long bytes = 0;
  long read_back = 0;
  long by_echo = 0;
};
FileCounts countRecords(const RecordFile& file);
Image imageOf(const RecordFile& file);
/// The file's last byte for each EEPROM cell it writes (chip::isEeprom: the
/// user EEPROM too), the cells a burn of only what changed reads first.
Image eepromCellsOf(const RecordFile& file);

/// Counts of a burn.
struct BurnCounts {
  long burnt = 0;    // requests sent and answered, but for a byte the board could not keep
  long by_echo = 0;  // user EEPROM bytes whose echo was right
};

/// Burns the records (checked for RecordReader::kEeprom) on a line whose
/// chip has answered its reset, with the menu program's burn (burnRecords):
/// it stops at a missing echo, at a wrong echo for a record in a range
/// where echoes count, and at a byte the built-in board could not keep.  A
/// wrong echo elsewhere goes on; one for an EEPROM cell is the board's first
/// failure all the same (the cell did not take its byte).
/// With `sends`, only the bytes for whose address it says true are sent
/// (burnRecords).
Outcome burn(bootstrap::Line& line, const RecordFile& file, BurnCounts& counts, Progress& progress,
             const std::function<bool(uint16_t address)>& sends = {});

/// Reads every cell of `cells` with the read-back's request into `held`
/// (cells not read stay -1), counting them in `progress`; stops at a cell
/// that does not answer.
Outcome readCells(bootstrap::Line& line, const Image& cells, Image& held, Progress& progress);

/// Reads back every cell of `image` with data $FF and compares it with the
/// file's byte; stops at a cell that does not answer and counts on past a
/// wrong one, keeping the first.  `verified` counts the cells that match.
/// `old` (or null) holds what the cells held before the burn.
Outcome readBack(bootstrap::Line& line, const Image& image, long& verified, Progress& progress,
                 const Image* old = nullptr);

/// True for the addresses a reading of the chip leaves out: $0008-$0082
/// (the bootstrap ROM's own RAM; $007D would start a RAM load) and
/// $0280-$07FF (nothing there).
bool readSkips(uint16_t address);

/// Reads the cells from `from` to `to` (those readSkips leaves out are not
/// requested) and hands each to `cell`.  Stops at a cell that does not
/// answer.
Outcome readRange(bootstrap::Line& line, uint16_t from, uint16_t to,
                  const std::function<void(uint16_t, uint8_t)>& cell, Progress& progress);

/// Loads the records (checked for RecordReader::kRam, at most
/// kRamLoadLimit bytes) into RAM from $7D on with the menu program's RAM
/// load (loadRecords), and sends the start byte.  With `await_answer` the started
/// program's first byte is awaited for the echo time-out (it is left
/// unread).  `loaded` counts the bytes echoed right.
Outcome ramLoad(bootstrap::Line& line, const RecordFile& file, bool await_answer, long& loaded,
                Progress& progress);

}  // namespace eepgm::batch
