#include "boot/opening.h"

#include "boot/reset_wait.h"

namespace eepgm {

Opening openForSending(Console con, bootstrap::Line& line, Files& files, State& st,
                       std::string& name, RecordReader reader) {
  if (name.find('.') == std::string::npos) name += kDefaultExtension;
  const bool burn = reader == RecordReader::kEeprom;
  Opening o;
  // A file the chip cannot take whole is refused before the user touches
  // the board, and sends nothing at all.
  o.verdict = checkBeforeSending(con, line.serial, files, st, name, reader, o.file);
  if (o.verdict != FileVerdict::kSend) return o;
  // The board is told the program once the port is open: the open is where
  // a link's board is looked for.
  line.serial.open(burn ? bootstrap::kPortSpecLower : bootstrap::kPortSpec);
  if (line.controls != nullptr) line.controls->programSource(files.hostPath(name));
  if (!resetWait(con, line, files, st,
                 burn ? ResetVariant::kProgramEEPROM : ResetVariant::kProgramRAM)) {
    o.verdict = FileVerdict::kGaveUp;
  }
  return o;
}

}  // namespace eepgm
