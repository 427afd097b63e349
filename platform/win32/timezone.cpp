#include "platform/win32/timezone.h"

#include <cstring>
#include <initializer_list>

namespace {
std::time_t& fixedMoment() {
  static std::time_t moment = -1;
  return moment;
}

// Offset east of UTC in seconds of the local time at moment, and whether it is
// daylight time; false when the C library cannot tell.
bool localOffset(std::time_t moment, long& east, int& isdst) {
  std::tm local{};
  if (!localtime_r(&moment, &local)) return false;
  east = local.tm_gmtoff;
  isdst = local.tm_isdst;
  return true;
}

// The standard-time offset east of UTC: the one of a moment half a year away
// when the present one is daylight time (every daylight-time zone has standard
// time in the other half of the year).
bool standardOffset(std::time_t now, long& east) {
  for (const long shift : {182L, -182L, 91L, -91L}) {
    long other = 0;
    int isdst = 0;
    if (localOffset(now + shift * 86400L, other, isdst) && isdst == 0) {
      east = other;
      return true;
    }
  }
  return false;
}
}  // namespace

void win32_settimezonemoment_for_testing(std::time_t moment) { fixedMoment() = moment; }

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info) {
  if (!info) return TIME_ZONE_ID_INVALID;
  std::memset(info, 0, sizeof *info);
  tzset();
  const std::time_t now = fixedMoment() != -1 ? fixedMoment() : std::time(nullptr);
  long east = 0;
  int isdst = 0;
  if (!localOffset(now, east, isdst) || isdst < 0) return TIME_ZONE_ID_UNKNOWN;
  if (isdst == 0) {
    info->Bias = static_cast<LONG>(-east / 60);
    return TIME_ZONE_ID_STANDARD;
  }
  long standard = east;
  if (!standardOffset(now, standard)) standard = east;  // daylight all year round
  info->Bias = static_cast<LONG>(-standard / 60);
  info->DaylightBias = static_cast<LONG>(-(east - standard) / 60);
  return TIME_ZONE_ID_DAYLIGHT;
}
