#pragma once
// The start-up notice screen, shown once after the configuration is read.

#include <string>

#include "platform/console.h"

namespace eepgm {

/// Shows the notice for program version `version`, with where COM1 goes,
/// and returns after a key, which is left in `lastkey`.
void startupNotice(Console con, const Serial& serial, const std::string& version,
                   std::string& lastkey);

}  // namespace eepgm
