/*
 * Gives the time as seconds on a clock that wall-clock changes don't move.
 */
#include "platform/clock_posix.h"

#include <time.h>

namespace eepgm {

double MonotonicClock::now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace eepgm
