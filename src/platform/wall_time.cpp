/*
 * Turns a count of seconds since 1970 into calendar fields for a zone, and those fields into text.
 * The offset is added before the split, so the fields are already local and the formatters only
 * print them. No state is kept, and the host's zone is never consulted.
 */
#include "platform/wall_time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace eepgm {

WallTime wallTimeAt(double unix_seconds, int utc_offset_minutes) {
  const double local = unix_seconds + utc_offset_minutes * 60.0;
  const auto ms_total = static_cast<long long>(std::floor(local * 1000.0 + 0.5e-6));
  long long days = ms_total / 86400000;
  long long ms_of_day = ms_total % 86400000;
  // Division truncates toward zero, so a moment before 1970 leaves a negative remainder: -1 ms
  // becomes day -1 at 86399999, which is 23:59:59.999.
  if (ms_of_day < 0) {
    ms_of_day += 86400000;
    --days;
  }
  // Days since 1970-01-01 to the civil date (proleptic Gregorian), in eras
  // of 400 years that start on a 1st of March.
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March, so a leap day falls last. Day 0 gives doe 135080, yoe 369, doy 306,
  // mp 10: 1 January 1970, the year raised by one below.
  const long long mp = (5 * doy + 2) / 153;
  WallTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(ms_of_day / 3600000);
  t.minute = static_cast<int>(ms_of_day / 60000 % 60);
  t.second = static_cast<int>(ms_of_day / 1000 % 60);
  t.millisecond = static_cast<int>(ms_of_day % 1000);
  t.utc_offset_minutes = utc_offset_minutes;
  return t;
}

std::string timeOfDayText(const WallTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second,
                t.millisecond);
  return text;
}

std::string isoText(const WallTime& t) {
  char zone[16] = "Z";
  if (t.utc_offset_minutes != 0) {
    // The sign is printed separately, so -90 gives -01:30.
    const int off = std::abs(t.utc_offset_minutes);
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", t.utc_offset_minutes < 0 ? '-' : '+', off / 60,
                  off % 60);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%s%s", t.year, t.month, t.day,
                timeOfDayText(t).c_str(), zone);
  return text;
}

std::string fileStampText(const WallTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace eepgm
