#include "boot/record_check.h"

#include "platform/console.h"
#include "platform/keys.h"

namespace eepgm {

namespace {

constexpr const char* kIndent = "          ";
constexpr const char* kBell = "\x07";

void printIndented(Screen& s, const std::string& text) {
  if (!text.empty()) s.printLine(std::string(kIndent) + text);
}

// The report of a file that is not sent; the RAM loader rings as its other
// failures do.  Keys typed before a report or a question appears answer
// nothing in it.
void reportRefused(Context& ctx, const std::string& name, RecordReader reader,
                   const RecordFault& fault) {
  Screen& s = ctx.screen();
  dropTypeAhead(ctx.pf);
  if (reader == RecordReader::kRam) s.printLine(kBell);
  s.newline();
  printIndented(s, "File " + name + (reader == RecordReader::kRam ? " not loaded:" : " not sent:"));
  printIndented(s, fault.message());
  printIndented(s, fault.hint);
  pressAnyKey(ctx);
}

// True when the user sends the file all the same.
bool confirmChecksum(Context& ctx, const std::string& name, RecordReader reader,
                     const RecordCheck& check) {
  Screen& s = ctx.screen();
  dropTypeAhead(ctx.pf);
  s.newline();
  printIndented(s, "File " + name + ": a checksum does not add up");
  printIndented(s, check.checksum->message());
  if (check.wrong_checksums > 1) {
    printIndented(s, std::to_string(check.wrong_checksums - 1) + " more record(s) with a wrong "
                                                                 "checksum");
  }
  printIndented(s, std::string("Press Y to ") + (reader == RecordReader::kRam ? "load" : "burn") +
                       " it all the same, any other key to give up");
  s.setCursorVisible(false);
  ctx.st.lastkey = waitKey(ctx.pf);
  return ctx.st.lastkey == "Y" || ctx.st.lastkey == "y";
}

}  // namespace

FileVerdict checkBeforeSending(Context& ctx, const std::string& name, RecordReader reader) {
  Files& files = ctx.files();
  Screen& s = ctx.screen();
  Files::Handle in = files.openRead(name);
  const int row = s.row();
  const int col = s.col();
  bool shown = false;
  auto progress = [&](long long done, long long size) {
    if (size >= kCheckProgressFrom) {
      const long long percent = size > 0 ? done * 100 / size : 100;
      std::string text = "Checking " + name + ":" + dosNumber(static_cast<long>(percent)) +
                         "% read, ESC to give up";
      text.resize(Screen::kCols - 1, ' ');
      s.locate(25, 1);
      s.print(text);
      s.locate(row, col);
      shown = true;
    }
    // The keyboard also tells of a signal that ends the program.
    std::string k = ctx.pf.keyboard.poll();
    if (k.empty()) return true;
    ctx.st.lastkey = k;
    return k != key::plain(key::kEsc);
  };
  RecordCheck check = checkRecords(files, in, reader, progress);
  ctx.closeAll();
  if (shown) {
    s.locate(25, 1);
    s.print(std::string(Screen::kCols - 1, ' '));
    s.locate(row, col);
  }
  if (check.gave_up) {
    ctx.st.giveUp();
    return FileVerdict::kGaveUp;
  }
  if (check.refused) {
    reportRefused(ctx, name, reader, *check.refused);
    return FileVerdict::kRefused;
  }
  if (check.checksum && !confirmChecksum(ctx, name, reader, check)) {
    ctx.st.giveUp();
    return FileVerdict::kGaveUp;
  }
  return FileVerdict::kSend;
}

}  // namespace eepgm
