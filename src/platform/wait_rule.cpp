#include "platform/wait_rule.h"

namespace eepgm {

PortWake portWake(const PortLook& look) {
  if (look.waiting == 0) return PortWake::kWatch;
  if (look.first || look.reads != look.reads_last) return PortWake::kNow;
  return PortWake::kLookLater;
}

Present presentRule(bool changed, double now, double next_frame, bool blocks, bool port_open,
                    bool answer_due) {
  if (!changed) return Present::kNo;
  if (now >= next_frame) return Present::kNow;
  if (!blocks) return Present::kNo;
  if (!port_open) return Present::kNow;
  return answer_due ? Present::kLate : Present::kAtFrame;
}

PortWake PortWatch::look(Serial& serial) {
  if (!serial.isOpen()) {
    last_ = PortLook{};
    return PortWake::kWatch;
  }
  PortLook now = last_;
  // What the port holds is enough to tell bytes to see now from none: the
  // poll wakes the wait for any others the device has.
  now.waiting = serial.buffered();
  now.reads = serial.reads();
  last_ = PortLook{0, 0, now.reads, false};
  return portWake(now);
}

}  // namespace eepgm
