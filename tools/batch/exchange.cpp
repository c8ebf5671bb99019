/*
 * Runs one board's burn, reads and RAM load over a bootstrap line and turns each into an Outcome:
 * whether it went well, the first failure, a message. One helper walks the record file; the counts
 * and the cell images are built from it, and an image then says which cells to request and which
 * byte to expect. The burn and the RAM load hand the records to burnRecords and loadRecords and
 * follow them through a callback, while the reads request one cell at a time. Each exchange only
 * advances the Progress it is given: the caller sets phase and total first.
 */
#include "batch/exchange.h"

#include <cstdio>

#include "boot/eeprom_burn.h"
#include "boot/ram_load.h"
#include "chip/memory_map.h"
#include "platform/console.h"

namespace eepgm::batch {

namespace {

std::string hex2(unsigned v) { return hexDigits(v, 2); }
std::string hex4(unsigned v) { return hexDigits(v, 4); }

/// The line's echo time-out as the reports name it: "within 100 ms".
std::string within(const bootstrap::Line& line) {
  char ms[32];
  // The time-out is held in seconds: 0.0025 prints as 2.5 ms, since %g keeps a fraction and drops
  // trailing zeros.
  std::snprintf(ms, sizeof ms, "within %g ms", line.echo_timeout * 1000);
  return ms;
}

/// Calls `byte(address, value)` for every data byte of every record, in
/// file order, with the address as the burn advances it.
template <typename F>
void forEachByte(const RecordFile& file, F&& byte) {
  for (const S1Record& record : file.records) {
    uint16_t address = record.address;
    // The callback gets the address before the increment: a record at $0100 with two bytes gives
    // $0100, then $0101.
    for (uint8_t value : file.data(record)) byte(address++, value);
  }
}

}  // namespace

// The user EEPROM falls to the default here because echoCovers claims it. The two must stay
// disjoint: the caller adds their counts into one verified total.
bool readBackCovers(uint16_t address) {
  switch (chip::areaOf(address)) {
    case chip::Area::kOptionByte:
    case chip::Area::kEeprom1:
    case chip::Area::kMainEeprom:
    case chip::Area::kUserVectors:
      return true;
    default:
      return false;
  }
}

bool echoCovers(uint16_t address) { return chip::areaOf(address) == chip::Area::kUserEeprom; }

// Counts bytes as the file sends them, not distinct cells: a file that writes $0100 twice adds two
// to read_back, though imageOf sets one cell for it.
FileCounts countRecords(const RecordFile& file) {
  FileCounts c;
  forEachByte(file, [&](uint16_t address, uint8_t) {
    ++c.bytes;
    if (readBackCovers(address)) ++c.read_back;
    if (echoCovers(address)) ++c.by_echo;
  });
  return c;
}

Image imageOf(const RecordFile& file) {
  Image image;
  forEachByte(file, [&](uint16_t address, uint8_t value) {
    if (!readBackCovers(address)) return;
    int16_t& cell = image.cell[address & chip::kAddressMask];
    // Only the first byte for a cell raises the count; a later one just replaces the value. $12
    // and then $34 for one address leave $34 and a count of 1.
    if (cell < 0) ++image.count;
    cell = value;
  });
  return image;
}

// Walks the file as imageOf does, with another filter. The index must be masked the same way,
// because the caller matches the two images by index to leave unchanged cells out of the
// read-back.
Image eepromCellsOf(const RecordFile& file) {
  Image image;
  forEachByte(file, [&](uint16_t address, uint8_t value) {
    if (!chip::isEeprom(chip::areaOf(address))) return;
    int16_t& cell = image.cell[address & chip::kAddressMask];
    if (cell < 0) ++image.count;
    cell = value;
  });
  return image;
}

// The callback counts bytes and notes the first wrong echo of an EEPROM cell in `out` while
// burnRecords runs; the switch afterwards turns the way the burn ended into the outcome.
Outcome burn(bootstrap::Line& line, const RecordFile& file, BurnCounts& counts, Progress& progress,
             const std::function<bool(uint16_t address)>& sends) {
  Outcome out;
  BurnProgress told;
  told.byte = [&](const BurnedByte& b) {
    if (!b.echo) return;
    // A byte the board could not keep is not burnt, whatever it answered.
    if (b.verdict == BurnedByte::Verdict::kFailed && line.controls != nullptr &&
        !line.controls->fault().empty())
      return;
    // The caller's counts are lost when an exception unwinds the burn, so `done` mirrors them: it
    // is what a burn cut short reports as burnt.
    progress.done = ++counts.burnt;
    // Other areas are left to the read-back; counting their echoes here would count such a byte
    // twice.
    if (b.verdict == BurnedByte::Verdict::kVerified && echoCovers(b.address)) ++counts.by_echo;
    // The menu program's burn goes on past this byte; an EEPROM cell that
    // did not take its byte is a failure of the board all the same.
    if (b.verdict == BurnedByte::Verdict::kUnverified && out.ok &&
        chip::isEeprom(chip::areaOf(b.address)))
      out = {false, Failure{b.address, b.sent, b.echo}, "wrong echo at $" + hex4(b.address), false};
  };
  const BurnResult r = burnRecords(line, file, told, sends);
  const Failure last{r.last.address, r.last.sent, r.last.echo};
  const std::string at = "$" + hex4(r.last.address);
  switch (r.end) {
    // Complete means the burn went through to its end. `out` may still hold a wrong echo, but with
    // `stopped` false, so the caller goes on to the read-back.
    case BurnResult::End::kComplete:
      return out;
    case BurnResult::End::kTimeout:
      return {false, last, "no echo " + within(line) + " at " + at, true};
    case BurnResult::End::kWrongEcho:
      return {false, last, "wrong echo at " + at, true};
    // The last flag is board_said: it keeps the caller from guessing a likely cause from the sent
    // and read values.
    case BurnResult::End::kNotKept:
      return {false, last, "the board could not keep the byte at " + at + ": " + r.why, true, true};
  }
  return out;
}

Outcome readCells(bootstrap::Line& line, const Image& cells, Image& held, Progress& progress) {
  long done = 0;
  for (std::size_t a = 0; a < cells.cell.size(); ++a) {
    if (cells.cell[a] < 0) continue;
    const auto address = static_cast<uint16_t>(a);
    const std::optional<uint8_t> got = bootstrap::readCell(line, address);
    // No byte of the file is involved, so the failure's `sent` carries the data byte of the read
    // request and `read` stays empty.
    if (!got)
      return {false, Failure{address, bootstrap::kReadCell, std::nullopt},
              "no answer within 100 ms reading $" + hex4(address), true};
    held.cell[a] = *got;
    ++held.count;
    progress.done = ++done;
  }
  return {};
}

Outcome readBack(bootstrap::Line& line, const Image& image, long& verified, Progress& progress,
                 const Image* old) {
  Outcome out;
  long done = 0, wrong = 0;
  for (std::size_t a = 0; a < image.cell.size(); ++a) {
    if (image.cell[a] < 0) continue;
    const auto address = static_cast<uint16_t>(a);
    const auto want = static_cast<uint8_t>(image.cell[a]);
    const std::optional<uint8_t> got = bootstrap::readCell(line, address);
    if (!got) {
      const std::string why = "no answer " + within(line) + " reading $" + hex4(address);
      // With no mismatch so far, the silence is itself the first failure, told with the byte that
      // was wanted.
      if (out.ok) return {false, Failure{address, want, std::nullopt}, why, true};
      out.message += "; " + why;
      out.stopped = true;
      return out;
    }
    // Counts each cell that answered, right or wrong; `verified` grows only with the matches.
    progress.done = ++done;
    if (*got == want) {
      ++verified;
    } else {
      if (out.ok) {
        Failure f{address, want, *got};
        // A cell that was not read before the burn holds -1 in `old`; its failure then goes
        // without an old value.
        if (old != nullptr && old->cell[a] >= 0) f.old = static_cast<uint8_t>(old->cell[a]);
        out = {false, f, "", false};
      }
      ++wrong;
    }
  }
  // The number is known only after the whole walk, so the message is written here: three
  // mismatches give "3 byte(s) read back wrong".
  if (wrong > 0) out.message = std::to_string(wrong) + " byte(s) read back wrong";
  return out;
}

bool readSkips(uint16_t address) {
  // Both ranges include their ends: $0007 and $0083 are read, $0008 and $0082 are not. The caller
  // works out its total with this same test.
  return (address >= 0x0008 && address <= 0x0082) || (address >= 0x0280 && address <= 0x07FF);
}

Outcome readRange(bootstrap::Line& line, uint16_t from, uint16_t to,
                  const std::function<void(uint16_t, uint8_t)>& cell, Progress& progress) {
  long done = 0;
  // The counter is wider than an address so that the loop ends at $FFFF, where a uint16_t would
  // wrap to 0 and go on. With `from` above `to` nothing is requested and the outcome is ok.
  for (unsigned a = from; a <= to; ++a) {
    const auto address = static_cast<uint16_t>(a);
    if (readSkips(address)) continue;
    const std::optional<uint8_t> got = bootstrap::readCell(line, address);
    if (!got)
      return {false, Failure{address, bootstrap::kReadCell, std::nullopt},
              "no answer " + within(line) + " reading $" + hex4(address)};
    // Cells are handed over as they arrive, so those before a silent one have already reached the
    // caller when the failure returns.
    cell(address, *got);
    progress.done = ++done;
  }
  return {};
}

Outcome ramLoad(bootstrap::Line& line, const RecordFile& file, bool await_answer, long& loaded,
                Progress& progress) {
  const LoadResult r = loadRecords(line, file, await_answer, [&](const LoadedByte& b) {
    // `loaded` is added to and not reset here, so the caller starts it at zero.
    if (b.echo && *b.echo == b.sent) progress.done = ++loaded;
  });
  const Failure last{r.last.address, r.last.sent, r.last.echo};
  const std::string at = "$" + hex2(r.last.address);
  switch (r.end) {
    case LoadResult::End::kRunning:
      return {};
    // This end and kSilentStart concern the load as a whole and not one byte, so they carry a
    // message but no Failure.
    case LoadResult::End::kTooLong:
      return {false, std::nullopt,
              "more than " + std::to_string(kRamLoadLimit) + " bytes: the start byte not sent",
              true};
    case LoadResult::End::kNoEcho:
      return {false, last, "no echo " + within(line) + " at " + at, true};
    case LoadResult::End::kWrongEcho:
      return {false, last, "wrong echo at " + at, true};
    case LoadResult::End::kSilentStart:
      return {false, std::nullopt,
              "the test program is not running: no byte from it " + within(line), true};
  }
  return {};
}

}  // namespace eepgm::batch
