#pragma once
// The controls of a board whose Reset hangs on one of the adapter's modem
// lines: a press holds the line at its active level for the method's pulse,
// then puts it back at rest.  It knows no switch.

#include <functional>
#include <string>

#include "platform/board_controls.h"
#include "platform/modem_lines.h"
#include "platform/platform.h"
#include "platform/serial.h"

namespace eepgm {

class ModemLineReset : public BoardControls {
 public:
  /// Blocks until `clock` has reached the time given.
  using Pause = std::function<void(double until)>;
  /// The board on `port`, whose modem lines are `lines`, reset as `method`
  /// says (a method other than none).
  ModemLineReset(Serial& port, ModemLines& lines, Clock& clock, Pause pause, ResetMethod method)
      : port_(port), lines_(lines), clock_(clock), pause_(std::move(pause)), method_(method) {}
  /// Holds Reset for the pulse and lets it go, blocking for the pulse (100
  /// ms unless the method says); what came on the line while the chip was
  /// held is dropped, since it is none of the chip's answer.
  /// False when the line could not be driven: a port without modem lines
  /// (a pty) is not asked again, and notice() says so once.
  bool pressReset() override;
  Switch bootstrapSwitch() override { return Switch::kUnknown; }
  std::string notice() override;

 private:
  // Drives the reset line to its active level or back to rest; false, with
  // the notice set, when the device refused.
  bool drive(bool hold);
  Serial& port_;
  ModemLines& lines_;
  Clock& clock_;
  Pause pause_;
  ResetMethod method_;
  bool no_lines_ = false;
  std::string notice_;
  bool told_ = false;
};

}  // namespace eepgm
