#include "shell/bootstrap_commands.h"

#include "boot/opening.h"
#include "boot/program_ram.h"
#include "boot/reset_wait.h"
#include "link/bootstrap.h"
#include "monitor/memory_dump.h"
#include "platform/console.h"
#include "tools/file_chooser.h"

namespace eepgm {

namespace {

bootstrap::Line lineOf(Platform& pf) { return {pf.serial, pf.waiter, pf.clock, pf.controls}; }

// The file chooser for an empty name, offering `extension`: false when the
// user gave up there.  The chosen name is the file in the data folder, as
// the chooser's screen named it, whatever folder a "cd" left the program
// in.  `modname` is recorded again as the chooser returns, since it records
// its own.  A name given (the board check's test program, the file just
// assembled) starts on a cleared screen, so that a report of its file is
// not written over the screen the command came from.
bool chooseFile(Platform& pf, State& st, std::string& name, std::string_view extension,
                const char* modname) {
  if (!name.empty()) {
    pf.screen.clear();
    return true;
  }
  fileChooser(consoleOf(pf), pf.files, pf.commands, st, extension);
  if (st.gaveUp()) return false;
  if (modname) st.modname = modname;
  pf.files.enterDataFolder(st.settings.subdir);
  name = st.curfile;
  return true;
}

}  // namespace

BurnOutcome burnCommand(Platform& pf, State& st, std::string& name) {
  // The burn is under its own name from the start, the chooser included.
  st.modname = kProgramEepromName;
  if (!chooseFile(pf, st, name, kDefaultExtension, kProgramEepromName)) return BurnOutcome::kGaveUp;
  bootstrap::Line line = lineOf(pf);
  return ProgramEEPROM(consoleOf(pf), line, pf.files, st, name);
}

void loadCommand(Platform& pf, State& st, std::string& name) {
  // The load's chooser offers no extension; the load records its name once
  // the file is settled.
  if (!chooseFile(pf, st, name, "", nullptr)) return;
  bootstrap::Line line = lineOf(pf);
  programRAM(consoleOf(pf), line, pf.files, st, name);
}

void dumpCommand(Platform& pf, State& st) {
  Console con = consoleOf(pf);
  int page = askFirstPage(con, st.lastkey);
  if (page < 0) return;
  bootstrap::Line line = lineOf(pf);
  line.serial.open(bootstrap::kPortSpec);
  if (!resetWait(con, line, pf.files, st, ResetVariant::kMemoryDump)) return;
  showMemoryDump(con, line, pf.files, st.lastkey, static_cast<unsigned>(page));
}

}  // namespace eepgm
