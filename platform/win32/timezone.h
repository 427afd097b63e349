// The time-zone query of the stand-in layer: the machine's bias from UTC as
// the C library's local time sees it (TZ, /etc/localtime).
#pragma once

#include <ctime>

#include "platform/win32/types.h"

struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// All biases in minutes, UTC = local time + bias.
struct TIME_ZONE_INFORMATION {
  LONG Bias;  // of standard time
  wchar_t StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;  // added to Bias while standard time is in effect (0 here)
  wchar_t DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;  // added to Bias while daylight time is in effect
};

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

// Fills info for the present moment and says whether standard or daylight
// time is in effect. A zone without daylight time answers "standard", so its
// bias counts. TIME_ZONE_ID_UNKNOWN when the C library knows no local time,
// TIME_ZONE_ID_INVALID for a null pointer. The names and the change-over
// dates are left empty.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info);

// Tests fix the moment that GetTimeZoneInformation looks at (summer or winter);
// -1 returns to the clock.
void win32_settimezonemoment_for_testing(std::time_t moment);
