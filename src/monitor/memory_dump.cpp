#include "monitor/memory_dump.h"

namespace eepgm {

void memoryDump(Context&) {}

}  // namespace eepgm
