#include "boot/program_ram.h"

#include <cstdint>
#include <optional>

#include "link/bootstrap.h"
#include "boot/record_check.h"
#include "boot/reset_wait.h"
#include "boot/srecord.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tools/file_chooser.h"

namespace eepgm {

namespace {

constexpr const char* kModName = "programRAM";
constexpr const char* kDefaultExtension = ".s19";
// The address before the first data byte; each byte goes one higher, so the
// load starts at $7D, where the bootstrap ROM starts the program.
constexpr uint8_t kLoadBase = 0x7C;
// Bytes the bootstrap ROM's RAM area holds from $7D.
constexpr long kLoadLimit = 97;
// The display line ends after every 16th byte of a record.
constexpr int kBytesPerLine = 16;
constexpr const char* kIndent = "          ";
constexpr const char* kBell = "\x07";

class Load {
 public:
  explicit Load(Context& ctx)
      : ctx_(ctx), s_(ctx.screen()), line_{ctx.pf.serial, ctx.pf.waiter, ctx.pf.clock} {}

  // Loads every record and starts the program.  False when a failure was
  // reported (the caller leaves ESC in `curfile`).
  bool run(Files::Handle in, bool is_test_program) {
    S1Reader records(ctx_.files(), in);
    std::string record;
    while (records.next(record)) {
      if (!loadRecord(record)) return false;
    }
    ctx_.serial().write(std::string(1, static_cast<char>(bootstrap::kStartByte)));
    if (is_test_program && !bootstrap::awaitByte(line_, ctx_.now() + bootstrap::kEchoTimeout)) {
      reportTestProgramSilent();
      return false;
    }
    s_.newline();
    s_.printLine("     Programming complete, program loaded and running.");
    ctx_.closeAll();
    return true;
  }

 private:
  bool loadRecord(const std::string& record) {
    // Records were checked beforehand: an even number of capital digits.
    std::string data = splitS1(record).data;
    int n = static_cast<int>(data.size() / 2);
    for (int k = 1; k <= n; ++k) {
      // The limit is tested before the byte goes out, so nothing is ever
      // written past the load area.
      if (count_ >= kLoadLimit) {
        reportTooLong();
        return false;
      }
      ++address_;
      char high = data[2 * static_cast<std::size_t>(k) - 2];
      char low = data[2 * static_cast<std::size_t>(k) - 1];
      uint8_t value = twoDigitByte(high, low);
      bootstrap::sendRequest(line_, bootstrap::kRamPage, address_, value);
      ++count_;
      s_.print(std::string{high, low} + "  ");
      if (k % kBytesPerLine == 0) s_.newline();
      std::optional<uint8_t> echo = bootstrap::readEcho(line_, ctx_.now());
      if (!echo) {
        reportNoEcho();
        return false;
      }
      if (*echo != value) {
        reportWrongEcho(value, *echo);
        return false;
      }
    }
    return true;
  }

  void bell() {
    s_.printLine(kBell);
    s_.newline();
  }

  void reportTooLong() {
    // Keys typed while the work ran answer no report.
    dropTypeAhead(ctx_.pf);
    ctx_.closeAll();
    bell();
    s_.printLine(std::string(kIndent) + "File too long, more than " + dosNumber(kLoadLimit) +
                 " bytes");
    s_.printLine(std::string(kIndent) + "Command aborted");
    pressAnyKey(ctx_);
  }

  void reportNoEcho() {
    // Keys typed while the work ran answer no report.
    dropTypeAhead(ctx_.pf);
    ctx_.closeAll();
    bell();
    s_.printLine(std::string(kIndent) + "68HC805 does not respond");
    s_.printLine(std::string(kIndent) + "Remove programming voltage");
    pressAnyKey(ctx_);
  }

  // The location is the RAM address the byte was sent to: that cell is the
  // one that did not hold it.
  void reportWrongEcho(uint8_t sent, uint8_t received) {
    // Keys typed while the work ran answer no report.
    dropTypeAhead(ctx_.pf);
    ctx_.closeAll();
    bell();
    s_.printLine("     Error with 68HC805B6 device");
    s_.newline();
    s_.printLine("     May be a bad RAM at location $" + hexText(address_));
    s_.printLine("     data to be programmed was: $" + hexText(sent));
    s_.printLine("     data read from memory was: $" + hexText(received));
    s_.printLine("     Verify switch setting and try again.");
    pressAnyKey(ctx_);
  }

  void reportTestProgramSilent() {
    // Keys typed while the work ran answer no report.
    dropTypeAhead(ctx_.pf);
    s_.newline();
    s_.printLine("Device not responding");
    s_.printLine("Test program not running");
    s_.printLine("Check connections or restore KXTEST.S19 file");
    s_.printLine("from master copy and try again.");
    ctx_.closeAll();
    pressAnyKey(ctx_);
  }

  Context& ctx_;
  Screen& s_;
  bootstrap::Line line_;
  long count_ = 0;
  uint8_t address_ = kLoadBase;
};

}  // namespace

void programRAM(Context& ctx, std::string& name) {
  State& st = ctx.st;
  if (name.empty()) {
    fileChooser(ctx, kDefaultExtension);
    if (st.gaveUp()) return;
    // The chosen name is the file in the data folder, as the chooser's
    // screen named it.
    ctx.files().enterDataFolder(st.settings.subdir);
    name = st.curfile;
  }
  if (name.find('.') == std::string::npos) name += kDefaultExtension;
  ctx.closeAll();
  st.modname = kModName;

  // A file the chip cannot take whole is refused before the user touches
  // the board, and loads nothing at all.
  if (checkBeforeSending(ctx, name, RecordReader::kRam) != FileVerdict::kSend) {
    st.giveUp();
    return;
  }
  Files& files = ctx.files();
  Files::Handle in = files.openRead(name);
  ctx.serial().open(bootstrap::kPortSpec);
  if (!resetWait(ctx, ResetVariant::kProgramRAM)) return;
  // The test program wherever it was found: the data folder's, the start
  // folder's or the installed one.
  if (!Load(ctx).run(in, splitDosName(name).second == kTestProgram)) st.giveUp();
}

}  // namespace eepgm
