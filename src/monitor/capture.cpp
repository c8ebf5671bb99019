/*
 * Passes each batch of received bytes to the log unchanged, then to the screen through the text or
 * the hex view. The log's size before the append goes along as the batch's offset, so that a time
 * shown on the screen is also written to a second file against its place in the log. A log that
 * cannot be opened or written leaves a complaint for the caller to collect, and the bytes are
 * still shown.
 */
#include "monitor/capture.h"

#include <algorithm>
#include <utility>

#include "monitor/dump_row.h"
#include "platform/console.h"
#include "platform/errors.h"

namespace eepgm {

namespace {

constexpr std::size_t kRowBytes = kDumpRowBytes;

// The hex view's offset: 8 hex digits and two blanks.
std::string offsetLabel(std::uint64_t offset) {
  // Only the low 32 bits are shown, which keeps the label's width past 4 GiB: offset 0x100000010
  // reads 00000010.
  return hexDigits(static_cast<unsigned>(offset & 0xFFFFFFFFu), 8) + "  ";
}

}  // namespace

std::string logPortName(std::string_view port) {
  if (port.empty() || port == "sim" || port.starts_with("sim:")) return "sim";
  while (port.size() > 1 && port.back() == '/') port.remove_suffix(1);
  const std::size_t slash = port.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? port : port.substr(slash + 1);
  // The name is empty only for "/", where the loop above stops at one character.
  return name.empty() ? std::string("port") : std::string(name);
}

std::string automaticLogName(const std::string& folder, const WallTime& start,
                             const std::string& port_name) {
  return folder + "/" + fileStampText(start) + "-" + port_name + ".bin";
}

Capture::Capture(Screen& screen, Clock& clock, AppendFiles* appends, const TerminalCapture& setup)
    : s_(screen), clock_(clock), appends_(appends), setup_(setup), start_(clock.wallNow()) {
  if (!setup_.log.empty()) openLog();
}

Capture::~Capture() = default;

void Capture::openLog() {
  const bool automatic = setup_.log.empty() || setup_.log == "auto";
  if (appends_ == nullptr) {
    complaint_ = "Log not opened: this machine keeps no files of a session";
    return;
  }
  if (automatic && setup_.log_folder.empty()) {
    complaint_ = "Log not opened: no folder for it ($XDG_STATE_HOME and $HOME are not set)";
    return;
  }
  // The stamp is the session's start, not the moment of opening, so an automatic log closed and
  // opened again keeps the same path.
  log_path_ =
      automatic ? automaticLogName(setup_.log_folder, start_, setup_.port_name) : setup_.log;
  try {
    log_ = appends_->openAppend(log_path_, automatic);
  } catch (const DosError& e) {
    complaint_ = "Log not opened: " + e.reason();
  }
  times_failed_ = false;
}

void Capture::closeLog(const std::string& why) {
  log_.reset();
  times_.reset();
  if (!why.empty()) complaint_ = why;
}

void Capture::toggleLog() {
  if (log_) {
    closeLog("");
  } else {
    openLog();
  }
}

void Capture::toggleHex() {
  hex_ = !hex_;
  // A partial row stays as it was shown; the next byte starts a row (or a
  // line) of its own.
  row_.clear();
  toFreshRow();
  line_start_ = true;
}

void Capture::toggleStamps() { stamps_ = !stamps_; }

std::string Capture::statesText() const {
  std::string text;
  for (auto [on, name] : {std::pair{logging(), "log"}, {hex_, "hex"}, {stamps_, "time"}}) {
    if (on) text += std::string(" ") + name + " --";
  }
  return text;
}

std::string Capture::takeComplaint() { return std::exchange(complaint_, {}); }

void Capture::received(std::string bytes) {
  if (bytes.empty()) return;
  const WallTime when = stamps_ ? clock_.wallNow() : WallTime{};
  // Taken before the append grows the log: with 100 bytes logged, a line that starts at index 5 of
  // this batch is noted at 105. If the append fails the log is closed, and noteTime then writes
  // nothing.
  const std::uint64_t log_at = log_ ? log_->size() : 0;
  if (log_) {
    const std::string why = log_->append(bytes);
    if (!why.empty()) closeLog("Log closed: " + log_path_ + ": " + why);
  }
  if (hex_) {
    showHex(bytes, when, log_at);
  } else {
    showText(bytes, when, log_at);
  }
  // Moved on only after showHex has used it as the offset of the batch's first byte. The text view
  // counts too, so the hex labels still hold after a switch.
  offset_ += bytes.size();
}

void Capture::showText(std::string& bytes, const WallTime& when, std::uint64_t log_at) {
  const bool ends_line = bytes.back() == '\r';
  // A line feed shows as a blank, so that CR LF gives one new line.
  std::replace(bytes.begin(), bytes.end(), '\n', ' ');
  if (!stamps_) {
    s_.deviceWrite(bytes);
    line_start_ = ends_line;
    return;
  }
  // A line is what ends with a carriage return: each gets the time its
  // first byte came.
  const std::string_view all(bytes);
  // "A\r\nB" is cut into "A\r" and " B", the second noted at log_at + 2. Text that ends without a
  // carriage return leaves line_start_ false, so the next batch continues that line with no new
  // time.
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find('\r', at);
    end = end == std::string_view::npos ? all.size() : end + 1;
    if (line_start_) {
      noteTime(when, log_at + at);
      s_.deviceWrite(timeOfDayText(when) + " ");
    }
    s_.deviceWrite(all.substr(at, end - at));
    line_start_ = all[end - 1] == '\r';
    at = end;
  }
}

void Capture::showHex(std::string_view bytes, const WallTime& when, std::uint64_t log_at) {
  const double now = stamps_ ? clock_.now() : 0;
  const bool paused = last_byte_ < 0 || now - last_byte_ > kPause;
  if (stamps_) last_byte_ = now;
  if (stamps_ && paused) {
    // The bytes after a pause start a row of their own, under their time.
    row_.clear();
    toFreshRow();
    noteTime(when, log_at);
    s_.print(timeOfDayText(when));
    s_.newline();
  }
  // Twenty bytes on an empty row draw a full row of 16 and a partial one of 4; 14 more fill that
  // one with 12 and start another with 2.
  for (std::size_t at = 0; at < bytes.size();) {
    if (row_.empty()) {
      toFreshRow();
      row_offset_ = offset_ + at;
      row_at_ = s_.row();
    }
    const std::size_t take = std::min(kRowBytes - row_.size(), bytes.size() - at);
    row_ += bytes.substr(at, take);
    at += take;
    if (row_.size() == kRowBytes) {
      drawHexRow();
      s_.newline();
      row_.clear();
    }
  }
  if (!row_.empty()) drawHexRow();
}

void Capture::drawHexRow() {
  // A partial row is drawn again whole as it grows, on the screen row noted when its first byte
  // came.
  s_.locate(row_at_, 1);
  s_.print(dumpRow(offsetLabel(row_offset_), row_));
}

void Capture::toFreshRow() {
  if (s_.col() != 1) s_.newline();
}

void Capture::noteTime(const WallTime& when, std::uint64_t log_at) {
  if (!log_ || times_failed_) return;
  const std::string times_path = log_path_ + ".times";
  // Opened at the first time noted, so a log kept without timestamps gets no times file.
  if (!times_) {
    try {
      times_ = appends_->openAppend(times_path);
    } catch (const DosError& e) {
      times_failed_ = true;
      complaint_ = "Times not kept: " + e.reason();
      return;
    }
  }
  const std::string why = times_->append(std::to_string(log_at) + " " + isoText(when) + "\n");
  if (!why.empty()) {
    times_.reset();
    times_failed_ = true;
    complaint_ = "Times not kept: " + times_path + ": " + why;
  }
}

}  // namespace eepgm
