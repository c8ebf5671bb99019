#include "tools/help_viewer.h"

namespace eepgm {

void helpViewer(Context&, int) {}

}  // namespace eepgm
