#pragma once
// What the terminal does with the bytes the chip sends: shows them as text
// or as hex rows, stamps them with the time they came, and logs them
// exactly as they came, each as the user asked (state/state.h,
// TerminalCapture).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/append_file.h"
#include "platform/platform.h"
#include "state/state.h"

namespace eepgm {

/// The last part of a port's path, for an automatic log's name: "ttyUSB0"
/// for /dev/ttyUSB0, the link's own name for a /dev/serial/by-id link or
/// an eepgm-board link; "sim" for the built-in board ("sim", "sim:FILE",
/// "").
std::string logPortName(std::string_view port);

/// The automatic log's name: FOLDER/20270102-134501-PORT.bin.
std::string automaticLogName(const std::string& folder, const WallTime& start,
                             const std::string& port_name);

class Capture {
 public:
  /// More than this between two bytes is a pause, which the hex view's
  /// timestamps mark.
  static constexpr double kPause = 0.1;

  /// Starts on the screen's text region with the cursor where the first
  /// byte goes; opens the log when the setup names one (a log that cannot
  /// be opened is a complaint, and the session goes on without it).
  /// The log goes to `appends` (null: it cannot be opened).
  Capture(Screen& screen, Clock& clock, AppendFiles* appends, const TerminalCapture& setup);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  /// Bytes received: appended to the log, then shown.
  void received(std::string bytes);

  bool hex() const { return hex_; }
  bool logging() const { return log_ != nullptr; }
  bool stamps() const { return stamps_; }
  /// Switches between the text and the hex view; either goes on from the
  /// next byte, on a row of its own.
  void toggleHex();
  /// Closes the log, or opens it (the setup's file, else an automatic name).
  void toggleLog();
  void toggleStamps();

  /// The states that are on as row 24's rule ends with them:
  /// " log -- hex -- time --", "" when none is.
  std::string statesText() const;
  /// Why the log could not be opened or written, once: "" after it has
  /// been taken.
  std::string takeComplaint();

 private:
  void openLog();
  void closeLog(const std::string& why);
  void showText(std::string& bytes, const WallTime& when, std::uint64_t log_at);
  void showHex(std::string_view bytes, const WallTime& when, std::uint64_t log_at);
  // Puts the current hex row on its screen row.
  void drawHexRow();
  // Starts the next output on a row of its own.
  void toFreshRow();
  // The time shown for a byte at `log_at` in the log, and its line in the
  // times file.
  void noteTime(const WallTime& when, std::uint64_t log_at);

  Screen& s_;
  Clock& clock_;
  AppendFiles* appends_;
  TerminalCapture setup_;
  WallTime start_;
  std::string log_path_;
  std::unique_ptr<AppendFile> log_;
  std::unique_ptr<AppendFile> times_;
  std::string complaint_;
  // The times file could not be opened or written: it is not tried again
  // until the log is opened again.
  bool times_failed_ = false;
  bool hex_ = false;
  bool stamps_ = false;
  // Text view: the next byte starts a line.
  bool line_start_ = true;
  // Hex view: the bytes of the row being filled, the offset (bytes received
  // in the session) of its first, and the screen row it is on.
  std::string row_;
  std::uint64_t row_offset_ = 0;
  int row_at_ = 0;
  std::uint64_t offset_ = 0;
  // When the last byte came in the hex view with timestamps on; < 0
  // before any.
  double last_byte_ = -1;
};

}  // namespace eepgm
