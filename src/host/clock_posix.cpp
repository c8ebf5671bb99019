/*
 * Reads the host's clocks as seconds in a double, one for measuring intervals and one for local
 * date and time.
 */
#include "host/clock_posix.h"

#include <time.h>

namespace eepgm {

double monotonicNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double MonotonicClock::now() { return monotonicNow(); }

WallTime MonotonicClock::wallNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  long offset = 0;
  if (::localtime_r(&ts.tv_sec, &local) != nullptr) offset = local.tm_gmtoff;
  // The offset goes from seconds to minutes (3600 gives 60), and is 0 if localtime_r fails.
  return wallTimeAt(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9,
                    static_cast<int>(offset / 60));
}

}  // namespace eepgm
