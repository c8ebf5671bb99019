/*
 * Presses a board's Reset over a modem line: drive it active, wait out the pulse, drop stale
 * input, drive it back. A failed drive leaves a message for the caller to collect, at most one per
 * object.
 */
#include "wiring/modem_line_reset.h"

#include <utility>

#include "platform/errors.h"

namespace eepgm {

namespace {

const char* lineName(const ResetMethod& m) {
  return m.line == ResetMethod::Line::kDtr ? "DTR" : "RTS";
}

}  // namespace

// With low_holds set, hold=true gives asserted=false; without it asserted equals hold.
bool ModemLineReset::drive(bool hold) {
  // The line holds Reset asserted ("dtr") or low ("!dtr").
  const bool asserted = hold != method_.low_holds;
  std::string why;
  const ModemLines::Result r = lines_.setLines(resetLineOf(method_), asserted, why);
  if (r == ModemLines::Result::kDone) return true;
  // Makes later presses return at once; after other failures the next press tries again.
  no_lines_ = r == ModemLines::Result::kNoLines;
  if (notice_.empty() && !told_)
    notice_ = no_lines_ ? "the port has no modem lines: press the board's Reset by hand"
                        : std::string(lineName(method_)) + " could not be set (" + why +
                              "): press the board's Reset by hand";
  return false;
}

bool ModemLineReset::pressReset() {
  if (no_lines_ || !drive(true)) return false;
  pause_(clock_.now() + method_.pulse_ms / 1000.0);
  try {
    // Drained before the release, so the chip's answer is not dropped too.
    if (port_.isOpen())
      if (const std::size_t n = port_.waiting(); n > 0) port_.read(n);
  } catch (const DosError&) {
    // A port that failed says so at the caller's next call on it.
  }
  return drive(false);
}

std::string ModemLineReset::notice() {
  if (notice_.empty()) return {};
  told_ = true;
  return std::exchange(notice_, std::string());
}

}  // namespace eepgm
