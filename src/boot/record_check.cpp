/*
 * Reads an S-record file through to its end before a serial exchange and turns the result into a
 * verdict. checkBeforeSending has readRecords fill `file`, passing a progress callback that also
 * polls the keyboard, then closes everything, and only after that reports a refusal or asks about
 * a wrong checksum. On kSend the records stay in `file` for the caller to send.
 */
#include "boot/record_check.h"

#include "platform/console.h"
#include "platform/keys.h"

namespace eepgm {

namespace {

constexpr const char* kIndent = "          ";
constexpr const char* kBell = "\x07";

// Empty text prints no row, so a fault without a hint leaves no blank line.
void printIndented(Screen& s, const std::string& text) {
  if (!text.empty()) s.printLine(std::string(kIndent) + text);
}

// The report of a file that is not sent; the RAM loader rings as its other
// failures do.  Keys typed before a report or a question appears answer
// nothing in it.
void reportRefused(Console con, std::string& lastkey, const std::string& name, RecordReader reader,
                   const RecordFault& fault) {
  Screen& s = con.screen;
  dropTypeAhead(con.keyboard);
  if (reader == RecordReader::kRam) s.printLine(kBell);
  s.newline();
  printIndented(s, "File " + name + (reader == RecordReader::kRam ? " not loaded:" : " not sent:"));
  printIndented(s, fault.message());
  printIndented(s, fault.hint);
  pressAnyKey(con, lastkey);
}

// True when the user sends the file all the same.
bool confirmChecksum(Console con, std::string& lastkey, const std::string& name,
                     RecordReader reader, const RecordFile& check) {
  Screen& s = con.screen;
  dropTypeAhead(con.keyboard);
  s.newline();
  printIndented(s, "File " + name + ": a checksum does not add up");
  printIndented(s, check.checksum->message());
  // The first fault is quoted above, so it is taken off the count: 3 wrong checksums give "2
  // more".
  if (check.wrong_checksums > 1) {
    printIndented(s, std::to_string(check.wrong_checksums - 1) +
                         " more record(s) with a wrong "
                         "checksum");
  }
  printIndented(s, std::string("Press Y to ") + (reader == RecordReader::kRam ? "load" : "burn") +
                       " it all the same, any other key to give up");
  s.setCursorVisible(false);
  lastkey = waitKey(con);
  return lastkey == "Y" || lastkey == "y";
}

}  // namespace

FileVerdict checkBeforeSending(Console con, Serial& serial, Files& files, State& st,
                               const std::string& name, RecordReader reader, RecordFile& file) {
  Screen& s = con.screen;
  Files::Handle in = files.openRead(name);
  const int row = s.row();
  const int col = s.col();
  bool shown = false;
  // Returns false to stop the reading, which ESC alone does; other keys are just recorded. The
  // keyboard is polled whatever the file's size, while row 25 is drawn only for large files.
  auto progress = [&](long long done, long long size) {
    if (size >= kCheckProgressFrom) {
      const long long percent = size > 0 ? done * 100 / size : 100;
      std::string text = "Checking " + name + ":" + dosNumber(static_cast<long>(percent)) +
                         "% read, ESC to give up";
      // Cuts a long name as well as padding a short one, so the text always ends one column short
      // of kCols.
      text.resize(Screen::kCols - 1, ' ');
      s.locate(25, 1);
      s.print(text);
      s.locate(row, col);
      shown = true;
    }
    // The keyboard also tells of a signal that ends the program.
    std::string k = con.keyboard.poll();
    if (k.empty()) return true;
    st.lastkey = k;
    return k != key::plain(key::kEsc);
  };
  file = readRecords(files, in, reader, progress);
  const RecordFile& check = file;
  closeAll(serial, files);
  if (shown) {
    s.locate(25, 1);
    s.print(std::string(Screen::kCols - 1, ' '));
    s.locate(row, col);
  }
  // Tested first: a stopped read carries neither a refusal nor a checksum fault, and would
  // otherwise fall through to kSend.
  if (check.gave_up) {
    st.giveUp();
    return FileVerdict::kGaveUp;
  }
  if (check.refused) {
    reportRefused(con, st.lastkey, name, reader, *check.refused);
    return FileVerdict::kRefused;
  }
  if (check.checksum && !confirmChecksum(con, st.lastkey, name, reader, check)) {
    st.giveUp();
    return FileVerdict::kGaveUp;
  }
  return FileVerdict::kSend;
}

}  // namespace eepgm
