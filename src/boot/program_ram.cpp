#include "boot/program_ram.h"

#include <cstdint>

#include "boot/opening.h"
#include "boot/ram_load.h"

namespace eepgm {

namespace {

// The display line ends after every 16th byte of a record.
constexpr int kBytesPerLine = 16;
constexpr const char* kIndent = "          ";
constexpr const char* kBell = "\x07";

void showByte(Screen& s, const LoadedByte& b) {
  s.print(hexDigits(b.sent, 2) + "  ");
  if (b.place % kBytesPerLine == 0) s.newline();
}

void bell(Screen& s) {
  s.printLine(kBell);
  s.newline();
}

// The report of a load that did not start its program.
void reportFailure(Screen& s, const LoadResult& r) {
  switch (r.end) {
    case LoadResult::End::kRunning:
      return;
    case LoadResult::End::kTooLong:
      bell(s);
      s.printLine(std::string(kIndent) + "File too long, more than " + dosNumber(kRamLoadLimit) +
                  " bytes");
      s.printLine(std::string(kIndent) + "Command aborted");
      break;
    case LoadResult::End::kNoEcho:
      bell(s);
      s.printLine(std::string(kIndent) + "68HC805 does not respond");
      s.printLine(std::string(kIndent) + "Remove programming voltage");
      break;
    case LoadResult::End::kWrongEcho:
      // The location is the RAM address the byte was sent to: that cell is
      // the one that did not hold it.
      bell(s);
      s.printLine("     Error with 68HC805B6 device");
      s.newline();
      s.printLine("     May be a bad RAM at location $" + hexText(r.last.address));
      s.printLine("     data to be programmed was: $" + hexText(r.last.sent));
      s.printLine("     data read from memory was: $" + hexText(r.last.echo.value_or(0)));
      s.printLine("     Verify switch setting and try again.");
      break;
    case LoadResult::End::kSilentStart:
      s.newline();
      s.printLine("Device not responding");
      s.printLine("Test program not running");
      s.printLine("Check connections or restore KXTEST.S19 file");
      s.printLine("from master copy and try again.");
      break;
  }
}

}  // namespace

void programRAM(Console con, bootstrap::Line& line, Files& files, State& st, std::string& name) {
  closeAll(line.serial, files);
  st.modname = kProgramRamName;
  Opening o = openForSending(con, line, files, st, name, RecordReader::kRam);
  if (o.verdict != FileVerdict::kSend) {
    st.giveUp();
    return;
  }
  // The test program wherever it was found: the data folder's, the start
  // folder's or the installed one.
  const bool is_test_program = splitDosName(name).second == kTestProgram;
  Screen& s = con.screen;
  LoadResult r =
      loadRecords(line, o.file, is_test_program, [&](const LoadedByte& b) { showByte(s, b); });
  if (r.end == LoadResult::End::kRunning) {
    s.newline();
    s.printLine("     Programming complete, program loaded and running.");
    closeAll(line.serial, files);
    return;
  }
  // Keys typed while the load ran answer no report.  The silent test
  // program is reported before the port closes, the others after.
  dropTypeAhead(con.keyboard);
  if (r.end == LoadResult::End::kSilentStart) {
    reportFailure(s, r);
    closeAll(line.serial, files);
  } else {
    closeAll(line.serial, files);
    reportFailure(s, r);
  }
  pressAnyKey(con, st.lastkey);
  st.giveUp();
}

}  // namespace eepgm
