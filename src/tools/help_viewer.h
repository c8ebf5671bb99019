#pragma once
// The help viewer: one section of the help file eepgm.hlp, page by page.

#include "state/context.h"

namespace eepgm {

/// Shows section `section` (0 to 9) of `help directory` + "eepgm.hlp".
void helpViewer(Context& ctx, int section);

}  // namespace eepgm
