#include "boot/program_eeprom.h"

#include <cstdint>
#include <optional>

#include "link/bootstrap.h"
#include "boot/record_check.h"
#include "boot/reset_wait.h"
#include "boot/srecord.h"
#include "platform/console.h"
#include "tools/file_chooser.h"

namespace eepgm {

namespace {

constexpr const char* kModName = "ProgramEEPROM";
constexpr const char* kDefaultExtension = ".s19";
// The "- " separator follows these bytes of a record's display.
constexpr int kSeparatorAfter1 = 8;
constexpr int kSeparatorAfter2 = 24;
// After this byte of a record its display line ends, once.
constexpr int kBytesPerLine = 16;
constexpr const char* kIndent = "          ";

// Where a wrong echo counts, by the record's start address taken as a signed
// 16-bit number.  Columns: first and last start address, whether a wrong
// echo stops the burn, what the chip has there.
struct EchoRange {
  int first;
  int last;
  bool reported;
  const char* what;
};
constexpr EchoRange kEchoRanges[] = {
    {-0x8000, -1, false, "beyond the chip's addresses (8000 to FFFF)"},
    {0x0000, 0x001F, false, "I/O registers"},
    {0x0020, 0x004F, true, "user EEPROM"},
    {0x0050, 0x00FF, false, "RAM and stack"},
    {0x0100, 0x01FF, true, "option byte and EEPROM1"},
    {0x0200, 0x1FF1, false, "bootstrap ROM, main EEPROM, bootstrap vectors"},
    {0x1FF2, 0x7FFF, true, "user vectors, and what lies above them"},
};

// Bytes whose wrong echo was let pass, so that the end can say so.
struct Unverified {
  long count = 0;
  unsigned first = 0;
  void note(unsigned address) {
    if (count++ == 0) first = address;
  }
};

class Burn {
 public:
  explicit Burn(Context& ctx)
      : ctx_(ctx), s_(ctx.screen()), line_{ctx.pf.serial, ctx.pf.waiter, ctx.pf.clock} {}

  BurnOutcome run(Files::Handle in) {
    S1Reader records(ctx_.files(), in);
    std::string record;
    while (records.next(record)) {
      if (!burnRecord(record)) return BurnOutcome::kFailed;
    }
    ctx_.closeAll();
    // Keys typed while the burn ran answer no report.
    dropTypeAhead(ctx_.pf);
    s_.newline();
    s_.printLine(std::string(kIndent) + "Programming complete");
    if (unverified_.count > 0) {
      s_.printLine(std::string(kIndent) + std::to_string(unverified_.count) +
                   " byte(s) did not verify, first at " + hexDigits(unverified_.first, 4));
    }
    pressAnyKey(ctx_);
    return unverified_.count > 0 ? BurnOutcome::kUnverified : BurnOutcome::kComplete;
  }

 private:
  // One S1 record, checked beforehand: its display line and one request
  // per data byte.  False when a failure was reported.
  bool burnRecord(const std::string& record) {
    S1Fields f = splitS1(record);
    int n = hexValue(f.count) - 3;
    int16_t record_start = hexValue(f.address);
    std::string high_text = f.address.substr(0, 2);
    std::string low_text = f.address.substr(2, 2);
    int high = hexValue(high_text);
    int low = hexValue(low_text);
    s_.newline();
    s_.print(f.address + " ");
    for (int k = 1; k <= n; ++k) {
      std::string byte_text = f.data.substr(2 * static_cast<std::size_t>(k) - 2, 2);
      auto data = static_cast<uint8_t>(hexValue(byte_text));
      bootstrap::sendRequest(line_, static_cast<uint8_t>(high), static_cast<uint8_t>(low), data);
      s_.print(byte_text + " ");
      if (k == kSeparatorAfter1 || k == kSeparatorAfter2) s_.print("- ");
      std::optional<uint8_t> echo = bootstrap::readEcho(line_, ctx_.now());
      if (!echo) {
        reportTimeout(k);
        return false;
      }
      unsigned address = static_cast<unsigned>(high * 256 + low);
      if (*echo != data) {
        // The built-in board says when it could not keep the byte: that is
        // a failure wherever the byte went.
        if (std::string why = ctx_.serial().boardFault(); !why.empty()) {
          reportNotKept(address, why);
          return false;
        }
        if (wrongEchoReported(record_start)) {
          reportWrongEcho(address, data, *echo);
          return false;
        }
        unverified_.note(address);
      }
      if (++low > 255) {
        low = 0;
        ++high;
      }
      if (k == kBytesPerLine) {
        s_.newline();
        s_.print(hexDigits(static_cast<unsigned>(high), 2) +
                 hexDigits(static_cast<unsigned>(low), 2) + " ");
      }
    }
    return true;
  }

  // The number is the byte's place in its record, from 1.
  void reportTimeout(int k) {
    // Keys typed while the work ran answer no report.
    dropTypeAhead(ctx_.pf);
    ctx_.closeAll();
    s_.newline();
    s_.printLine(std::string(kIndent) + "Error:");
    s_.printLine(std::string(kIndent) + "Time out detected");
    s_.printLine(std::string(kIndent) + "while programming #" + dosNumber(k) + "byte(s)");
    pressAnyKey(ctx_);
  }

  void reportNotKept(unsigned address, const std::string& why) {
    // Keys typed while the work ran answer no report.
    dropTypeAhead(ctx_.pf);
    ctx_.closeAll();
    s_.newline();
    s_.printLine(std::string(kIndent) + "Error at address " + hexDigits(address, 4));
    s_.printLine(std::string(kIndent) + "The simulated board could not keep the byte:");
    s_.printLine(std::string(kIndent) + why);
    pressAnyKey(ctx_);
  }

  void reportWrongEcho(unsigned address, uint8_t sent, uint8_t received) {
    // Keys typed while the work ran answer no report.
    dropTypeAhead(ctx_.pf);
    ctx_.closeAll();
    s_.newline();
    s_.printLine(std::string(kIndent) + "Error at address " + hexDigits(address, 4));
    s_.printLine(std::string(kIndent) + "Data sent was: " + hexText(sent));
    s_.printLine(std::string(kIndent) + "Data received was: " + hexText(received));
    pressAnyKey(ctx_);
  }

  Context& ctx_;
  Screen& s_;
  bootstrap::Line line_;
  Unverified unverified_;
};

}  // namespace

bool wrongEchoReported(int16_t record_start) {
  for (const EchoRange& r : kEchoRanges)
    if (record_start >= r.first && record_start <= r.last) return r.reported;
  return false;
}

BurnOutcome ProgramEEPROM(Context& ctx, std::string& name) {
  State& st = ctx.st;
  st.modname = kModName;
  if (name.empty()) {
    fileChooser(ctx, kDefaultExtension);
    if (st.gaveUp()) return BurnOutcome::kGaveUp;
    st.modname = kModName;
    // The chosen name is the file in the data folder, as the chooser's
    // screen named it, whatever folder a "cd" left the program in.
    ctx.files().enterDataFolder(st.settings.subdir);
    name = st.curfile;
  }
  if (name.find('.') == std::string::npos) name += kDefaultExtension;

  // A file the chip cannot take whole is refused before the user touches
  // the board, and sends nothing at all.
  switch (checkBeforeSending(ctx, name, RecordReader::kEeprom)) {
    case FileVerdict::kSend:
      break;
    case FileVerdict::kRefused:
      return BurnOutcome::kFailed;
    case FileVerdict::kGaveUp:
      return BurnOutcome::kGaveUp;
  }
  Files& files = ctx.files();
  Files::Handle in = files.openRead(name);
  ctx.serial().open(bootstrap::kPortSpecLower);
  if (!resetWait(ctx, ResetVariant::kProgramEEPROM)) return BurnOutcome::kGaveUp;
  return Burn(ctx).run(in);
}

}  // namespace eepgm
