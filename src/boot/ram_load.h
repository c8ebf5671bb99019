#pragma once
// The RAM load's exchange with the chip, without a screen: the data bytes
// of the S1 records go to RAM from $7D on, whatever the records' own
// addresses, each as one request (0, address, data) whose echo must be the
// byte; then the start byte starts the program.

#include <cstdint>
#include <functional>
#include <optional>

#include "boot/srecord.h"
#include "link/bootstrap.h"

namespace eepgm {

/// The most data bytes a RAM load takes: the RAM from $7D that the
/// bootstrap ROM leaves to a loaded program.
inline constexpr long kRamLoadLimit = 97;

/// One data byte, once its request has gone out and its echo was awaited.
struct LoadedByte {
  uint8_t address = 0;          // the RAM address it was sent to
  int place = 0;                // its place in its record, from 1
  uint8_t sent = 0;             // the data byte
  std::optional<uint8_t> echo;  // nothing: none came in time
};

/// How a RAM load ended.
struct LoadResult {
  enum class End {
    kRunning,      // every byte loaded, the start byte sent (and the
                   // program's first byte came, when it was awaited)
    kTooLong,      // a byte beyond the limit: not sent, nor the start byte
    kNoEcho,       // no echo within the echo time-out
    kWrongEcho,    // an echo that is not the byte
    kSilentStart,  // the started program sent nothing in time
  };
  End end = End::kRunning;
  long count = 0;   // data bytes sent
  LoadedByte last;  // the byte the load stopped at (kNoEcho, kWrongEcho)
};

/// Loads the records of `file` (read for RecordReader::kRam) in file order,
/// one byte in flight at a time, on the line the chip has just answered on
/// after its reset, then sends the start byte.  With `await_answer` the started program's first
/// byte is awaited for the echo time-out and left unread.  `byte` (when
/// given) is called after every data byte's exchange.  Closes nothing and
/// draws nothing; failures of the serial port are thrown as DosError.
LoadResult loadRecords(bootstrap::Line& line, const RecordFile& file, bool await_answer,
                       const std::function<void(const LoadedByte&)>& byte = {});

}  // namespace eepgm
