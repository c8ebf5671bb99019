#pragma once
// The EEPROM burn's exchange with the chip, without a screen: every data
// byte of every checked S1 record goes out as one request (address high, address
// low, data) and its echo is compared with it.  The menu program's burn
// draws its progress from the callbacks; a program with no screen can burn
// with the same exchange.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "boot/srecord.h"
#include "link/bootstrap.h"

namespace eepgm {

/// True when a wrong echo stops the burn of a record that starts at
/// `record_start` (taken as a signed number, so 8000 to FFFF are negative):
/// user EEPROM (0020-004F), option byte and EEPROM1 (0100-01FF), the user
/// vectors and above (1FF2-7FFF).  Elsewhere the burn goes on and the byte
/// is counted as not verified, or (I/O and RAM) as not verifiable.
bool wrongEchoReported(int16_t record_start);

/// True for the I/O registers (0000-001F) and the RAM (0050-00FF): a port
/// reads its pins and the bootstrap ROM uses the RAM, so the echo of a byte
/// sent there tells nothing of whether it was kept, on a real chip too.
bool echoUnverifiable(uint16_t address);

/// The likely cause of an EEPROM cell that reads `got` after `want` was
/// programmed into it, from the values (erased is $FF, programming clears
/// bits): a code for scripts and a few words for the user.
struct CellCause {
  std::string code;  // "" when the cell holds what it should
  std::string text;
};
/// A $FF in the file is never written (the bootstrap ROM reads the cell for
/// it): a cell that reads otherwise keeps what it held ("ff-not-written").
/// `old` is what the cell held before, where it was read: then a cell that
/// still holds it did not take the write ("not-taken"), and one that holds
/// only bits cleared from it was programmed without erase ("no-erase").
/// Otherwise $FF was not programmed ("not-programmed"), bits the file
/// clears that read 1 were erased but not programmed
/// ("erased-not-programmed"), and bits the file sets that read 0 were
/// programmed over an old value without erase, or the cell is worn
/// ("bits-cleared").
CellCause cellCause(uint8_t want, uint8_t got, std::optional<uint8_t> old = std::nullopt);

/// One data byte, once its request has gone out and its echo was awaited.
struct BurnedByte {
  enum class Verdict {
    kVerified,       // the echo is the byte
    kUnverified,     // a wrong echo where echoes do not count: the burn goes on
    kNotVerifiable,  // a wrong echo in I/O or RAM (echoUnverifiable): goes on
    kFailed,         // the burn stops at this byte
  };
  uint16_t address = 0;         // where it was sent
  int place = 0;                // its place in its record, from 1
  uint8_t sent = 0;             // the data byte
  std::optional<uint8_t> echo;  // nothing: none came in time
  Verdict verdict = Verdict::kVerified;
};

/// What a burn tells while it runs.  Either may be empty.
struct BurnProgress {
  /// A record starts at `address`; called also for a record with no data.
  std::function<void(uint16_t address)> record;
  /// After every data byte's exchange, the last one included.
  std::function<void(const BurnedByte&)> byte;
};

/// How a burn ended.
struct BurnResult {
  enum class End {
    kComplete,   // every record sent
    kTimeout,    // no echo within the echo time-out
    kWrongEcho,  // a wrong echo in a range where echoes count
    kNotKept,    // the board could not keep the byte (it says why)
  };
  End end = End::kComplete;
  /// Bytes whose wrong echo was let pass, and the first of them (bytes for
  /// I/O or RAM not among them).
  long unverified = 0;
  uint16_t first_unverified = 0;
  /// Bytes sent to I/O or RAM, whatever their echo (echoUnverifiable).
  long not_verifiable = 0;
  /// The byte the burn stopped at, unless it is complete.
  BurnedByte last;
  /// The board's reason (kNotKept).
  std::string why;
};

/// Burns the records of `file` (read for RecordReader::kEeprom) in file
/// order, one byte in flight at a time, on the line the chip has just
/// answered on after its reset.  Stops
/// at the first byte without an echo in time, at the first wrong echo for a
/// record whose start address lies in a reported range (wrongEchoReported),
/// and at any byte the board says it could not keep.  Closes nothing and
/// draws nothing; failures of the serial port are thrown as DosError.
/// With `sends`, a byte for whose address it says false is left out (no
/// request, no progress), the address going on as if it had been sent; the
/// records keep their start addresses for the rule above.
BurnResult burnRecords(bootstrap::Line& line, const RecordFile& file,
                       const BurnProgress& progress = {},
                       const std::function<bool(uint16_t address)>& sends = {});

}  // namespace eepgm
