#include "boot/program_eeprom.h"

#include <cstdint>
#include <optional>

#include "boot/eeprom_burn.h"
#include "boot/opening.h"
#include "chip/memory_map.h"

namespace eepgm {

namespace {

// The "- " separator follows these bytes of a record's display.
constexpr int kSeparatorAfter1 = 8;
constexpr int kSeparatorAfter2 = 24;
// After this byte of a record its display line ends, once.
constexpr int kBytesPerLine = 16;
constexpr const char* kIndent = "          ";

// The progress display: one line a record, broken once after its 16th byte
// with the next byte's address.
void showRecord(Screen& s, uint16_t address) {
  s.newline();
  s.print(hexDigits(address, 4) + " ");
}

void showByte(Screen& s, const BurnedByte& b) {
  s.print(hexDigits(b.sent, 2) + " ");
  if (b.place == kSeparatorAfter1 || b.place == kSeparatorAfter2) s.print("- ");
  if (b.verdict != BurnedByte::Verdict::kFailed && b.place == kBytesPerLine) {
    s.newline();
    s.print(hexDigits(static_cast<unsigned>(b.address) + 1, 4) + " ");
  }
}

// The report that ends the burn.
BurnOutcome report(Console con, std::string& lastkey, const BurnResult& r) {
  Screen& s = con.screen;
  s.newline();
  switch (r.end) {
    case BurnResult::End::kComplete:
      s.printLine(std::string(kIndent) + "Programming complete");
      if (r.unverified > 0) {
        s.printLine(std::string(kIndent) + std::to_string(r.unverified) +
                    " byte(s) did not verify, first at " + hexDigits(r.first_unverified, 4));
      }
      if (r.not_verifiable > 0) {
        s.printLine(std::string(kIndent) + std::to_string(r.not_verifiable) +
                    (r.not_verifiable == 1 ? " byte" : " bytes") +
                    " in I/O or RAM could not be verified");
      }
      break;
    case BurnResult::End::kTimeout:
      // The number is the byte's place in its record, from 1.
      s.printLine(std::string(kIndent) + "Error:");
      s.printLine(std::string(kIndent) + "Time out detected");
      s.printLine(std::string(kIndent) + "while programming #" + dosNumber(r.last.place) +
                  "byte(s)");
      break;
    case BurnResult::End::kNotKept:
      s.printLine(std::string(kIndent) + "Error at address " + hexDigits(r.last.address, 4));
      s.printLine(std::string(kIndent) + "The simulated board could not keep the byte:");
      s.printLine(std::string(kIndent) + r.why);
      break;
    case BurnResult::End::kWrongEcho:
      s.printLine(std::string(kIndent) + "Error at address " + hexDigits(r.last.address, 4));
      s.printLine(std::string(kIndent) + "Data sent was: " + hexText(r.last.sent));
      s.printLine(std::string(kIndent) + "Data received was: " + hexText(r.last.echo.value_or(0)));
      // An EEPROM cell's wrong echo has a likely cause in its values.
      if (chip::isEeprom(chip::areaOf(r.last.address)) && r.last.echo)
        if (const CellCause cause = cellCause(r.last.sent, *r.last.echo); !cause.code.empty())
          s.printLine(std::string(kIndent) + "Likely: " + cause.text);
      break;
  }
  pressAnyKey(con, lastkey);
  if (r.end != BurnResult::End::kComplete) return BurnOutcome::kFailed;
  return r.unverified > 0 ? BurnOutcome::kUnverified : BurnOutcome::kComplete;
}

}  // namespace

BurnOutcome ProgramEEPROM(Console con, bootstrap::Line& line, Files& files, State& st,
                          std::string& name) {
  st.modname = kProgramEepromName;
  Opening o = openForSending(con, line, files, st, name, RecordReader::kEeprom);
  switch (o.verdict) {
    case FileVerdict::kSend:
      break;
    case FileVerdict::kRefused:
      return BurnOutcome::kFailed;
    case FileVerdict::kGaveUp:
      return BurnOutcome::kGaveUp;
  }
  // The reset wait has just cleared the screen: the dump starts on row 1.
  Screen& s = con.screen;
  BurnProgress progress;
  progress.record = [&](uint16_t address) { showRecord(s, address); };
  // For the report of a line lost in the middle: how far the chip got.
  std::optional<uint16_t> last_echoed;
  progress.byte = [&](const BurnedByte& b) {
    if (b.echo) last_echoed = b.address;
    showByte(s, b);
  };
  BurnResult r;
  try {
    r = burnRecords(line, o.file, progress);
  } catch (PortLost& e) {
    e.setDone(last_echoed ? "Last address the chip echoed: " + hexDigits(*last_echoed, 4)
                          : std::string("The chip echoed no byte"));
    throw;
  }
  closeAll(line.serial, files);
  // Keys typed while the burn ran answer no report.
  dropTypeAhead(con.keyboard);
  return report(con, st.lastkey, r);
}

}  // namespace eepgm
