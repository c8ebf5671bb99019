#pragma once
// The host's monotonic clock, so that no wait is upset by midnight or by a
// change of the system time.

#include "platform/platform.h"

namespace eepgm {

/// Seconds of CLOCK_MONOTONIC.
double monotonicNow();

class MonotonicClock : public Clock {
 public:
  /// Seconds of CLOCK_MONOTONIC.
  double now() override;
  /// CLOCK_REALTIME in the local zone.
  WallTime wallNow() override;
};

}  // namespace eepgm
