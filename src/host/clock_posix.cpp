#include "host/clock_posix.h"

#include <time.h>

namespace eepgm {

double monotonicNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double MonotonicClock::now() { return monotonicNow(); }

}  // namespace eepgm
