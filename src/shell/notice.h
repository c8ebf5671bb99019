#pragma once
// The start-up notice screen, shown once after the configuration is read.

#include "state/context.h"

namespace eepgm {

/// Shows the notice and returns after a key.
void startupNotice(Context& ctx);

}  // namespace eepgm
