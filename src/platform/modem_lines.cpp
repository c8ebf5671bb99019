#include "platform/modem_lines.h"

namespace eepgm {

unsigned resetLineOf(const ResetMethod& method) {
  switch (method.line) {
    case ResetMethod::Line::kDtr:
      return ModemLines::kDtr;
    case ResetMethod::Line::kRts:
      return ModemLines::kRts;
    case ResetMethod::Line::kNone:
      break;
  }
  return 0;
}

ModemLines::Result restLines(ModemLines& lines, const ResetMethod& method, std::string& why) {
  const unsigned reset = resetLineOf(method);
  const unsigned others = (ModemLines::kDtr | ModemLines::kRts) & ~reset;
  if (reset != 0) {
    // At rest the line does not hold Reset: low where asserted holds it.
    if (const auto r = lines.setLines(reset, method.low_holds, why); r != ModemLines::Result::kDone)
      return r;
  }
  return lines.setLines(others, true, why);
}

}  // namespace eepgm
