#include "shell/utilities.h"

namespace eepgm {

void utilitiesMenu(Context&) {}

}  // namespace eepgm
