#include "boot/eeprom_burn.h"

#include <limits>

#include "chip/memory_map.h"
#include "platform/console.h"

namespace eepgm {

namespace {

// Where a wrong echo counts, by the record's start address taken as a signed
// 16-bit number.  Columns: first and last start address, whether a wrong
// echo stops the burn, what the chip has there.  The reported ranges start
// with the user vectors themselves (chip::kFirstUserVector), not with the
// vector EEPROM two cells lower: a record from $1FF0 or $1FF1 is let pass.
struct EchoRange {
  int first;
  int last;
  bool reported;
  const char* what;
};
constexpr EchoRange kEchoRanges[] = {
    {std::numeric_limits<int16_t>::min(), -1, false, "beyond the chip's addresses (8000 to FFFF)"},
    {chip::kIoFirst, chip::kUserEepromFirst - 1, false, "I/O registers"},
    {chip::kUserEepromFirst, chip::kRamFirst - 1, true, "user EEPROM"},
    {chip::kRamFirst, chip::kOptionByte - 1, false, "RAM and stack"},
    {chip::kOptionByte, chip::kBootRom1First - 1, true, "option byte and EEPROM1"},
    {chip::kBootRom1First, chip::kFirstUserVector - 1, false,
     "bootstrap ROM, main EEPROM, bootstrap vectors"},
    {chip::kFirstUserVector, std::numeric_limits<int16_t>::max(), true,
     "user vectors, and what lies above them"},
};

// The ranges as they have always been drawn.
static_assert(kEchoRanges[1].first == 0x0000 && kEchoRanges[1].last == 0x001F);
static_assert(kEchoRanges[2].first == 0x0020 && kEchoRanges[2].last == 0x004F);
static_assert(kEchoRanges[3].first == 0x0050 && kEchoRanges[3].last == 0x00FF);
static_assert(kEchoRanges[4].first == 0x0100 && kEchoRanges[4].last == 0x01FF);
static_assert(kEchoRanges[5].first == 0x0200 && kEchoRanges[5].last == 0x1FF1);
static_assert(kEchoRanges[6].first == 0x1FF2 && kEchoRanges[6].last == 0x7FFF);

}  // namespace

bool wrongEchoReported(int16_t record_start) {
  for (const EchoRange& r : kEchoRanges)
    if (record_start >= r.first && record_start <= r.last) return r.reported;
  return false;
}

bool echoUnverifiable(uint16_t address) {
  if (address > chip::kLastAddress) return false;
  const chip::Area a = chip::areaOf(address);
  return a == chip::Area::kIo || a == chip::Area::kRam;
}

CellCause cellCause(uint8_t want, uint8_t got, std::optional<uint8_t> old) {
  if (got == want) return {};
  // The bootstrap ROM takes $FF as the request to read the cell: it is
  // never written, and keeps whatever it held.
  if (want == 0xFF)
    return {"ff-not-written",
            "$FF is read, not written, by the bootstrap ROM: the cell keeps " + hexDigits(got, 2)};
  if (old && got == *old)
    return {"not-taken",
            "still the old " + hexDigits(*old, 2) + ": the cell did not take the write"};
  if (old && got == (*old & want))
    return {"no-erase",
            "only bits cleared from the old " + hexDigits(*old, 2) + ": the Erase switch off"};
  if (got == 0xFF)
    return {"not-programmed", "not programmed: programming time, supply or a worn cell"};
  if ((got & ~want & 0xFF) != 0)
    return {"erased-not-programmed",
            "erased but not programmed: programming time, supply, worn cell"};
  return {"bits-cleared", "programmed without erase (Erase switch off?) or a worn cell"};
}

BurnResult burnRecords(bootstrap::Line& line, const RecordFile& file, const BurnProgress& progress,
                       const std::function<bool(uint16_t address)>& sends) {
  BurnResult result;
  for (const S1Record& record : file.records) {
    const std::span<const uint8_t> data = file.data(record);
    const auto record_start = static_cast<int16_t>(record.address);
    auto address = record.address;
    if (progress.record) progress.record(address);
    for (std::size_t i = 0; i < data.size(); ++i, ++address) {
      if (sends && !sends(address)) continue;
      BurnedByte b;
      b.address = address;
      b.place = static_cast<int>(i) + 1;
      b.sent = data[i];
      b.echo = bootstrap::exchange(line, static_cast<uint8_t>(address >> 8),
                                   static_cast<uint8_t>(address & 0xFF), b.sent);
      if (!b.echo) {
        b.verdict = BurnedByte::Verdict::kFailed;
        result.end = BurnResult::End::kTimeout;
      } else if (*b.echo != b.sent) {
        // A simulated board says when it could not keep the byte: that is
        // a failure wherever the byte went.
        if (std::string why = line.controls != nullptr ? line.controls->fault() : std::string();
            !why.empty()) {
          b.verdict = BurnedByte::Verdict::kFailed;
          result.end = BurnResult::End::kNotKept;
          result.why = why;
        } else if (wrongEchoReported(record_start)) {
          b.verdict = BurnedByte::Verdict::kFailed;
          result.end = BurnResult::End::kWrongEcho;
        } else if (echoUnverifiable(address)) {
          b.verdict = BurnedByte::Verdict::kNotVerifiable;
        } else {
          b.verdict = BurnedByte::Verdict::kUnverified;
          if (result.unverified++ == 0) result.first_unverified = address;
        }
      }
      if (b.echo && echoUnverifiable(address)) ++result.not_verifiable;
      if (progress.byte) progress.byte(b);
      if (b.verdict == BurnedByte::Verdict::kFailed) {
        result.last = b;
        return result;
      }
    }
  }
  return result;
}

}  // namespace eepgm
