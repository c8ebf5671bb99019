#pragma once
// The time of day as the user's wall clock shows it, for what the terminal
// stamps: the time a line came, the names of its logs.  Clock::wallNow()
// gives it; the texts here are made from it alone.

#include <string>

namespace eepgm {

/// A moment of the local calendar, to the millisecond, with the local
/// zone's distance from UTC.
struct WallTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int utc_offset_minutes = 0;
  bool operator==(const WallTime&) const = default;
};

/// The moment `unix_seconds` after 1970-01-01 00:00 UTC in a zone
/// `utc_offset_minutes` east of UTC.
WallTime wallTimeAt(double unix_seconds, int utc_offset_minutes);

/// "13:45:01.234".
std::string timeOfDayText(const WallTime& t);
/// "2027-01-02T13:45:01.234+01:00" (ISO 8601; "Z" for UTC).
std::string isoText(const WallTime& t);
/// "20270102-134501", for a file name.
std::string fileStampText(const WallTime& t);

}  // namespace eepgm
