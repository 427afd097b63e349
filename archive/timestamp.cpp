#include "archive/timestamp.h"

#include "platform/win32/timezone.h"

std::int32_t tim_zonebias = 0;

namespace {
bool isLeapYear(int year) { return (year - 1988) % 4 == 0 && year != 2100; }

int yearLength(int year) { return isLeapYear(year) ? 366 : 365; }

int monthLength(int year, int month) {
  static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

// Start-up reads the bias once, before the program entry runs.
const bool zoneBiasRead = (tim_readzonebias(), true);
}  // namespace

std::uint32_t tim_calendartoseconds(int year, int month, int day, int second, int minute, int hour) {
  if (year < 1990 || year > 2125 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return tim_none;
  if (day > monthLength(year, month)) return tim_none;

  std::uint32_t days = 365u * static_cast<std::uint32_t>(year - 1990) + static_cast<std::uint32_t>(year - 1989) / 4;
  if (year >= 2101) days -= 1;  // no 29 February 2100
  for (int m = 1; m < month; ++m) days += static_cast<std::uint32_t>(monthLength(year, m));
  return (days + static_cast<std::uint32_t>(day) - 1) * 86400u + static_cast<std::uint32_t>(hour) * 3600u +
         static_cast<std::uint32_t>(minute) * 60u + static_cast<std::uint32_t>(second);
}

tim_calendar tim_secondstocalendar(std::uint32_t seconds) {
  const std::uint32_t u = seconds + 86400u;  // wraps modulo 2^32
  tim_calendar c{};
  c.hour = static_cast<int>((u % 86400u) / 3600u);
  c.minute = static_cast<int>((u % 3600u) / 60u);
  c.second = static_cast<int>(u % 60u);
  std::uint32_t d = u / 86400u;  // 1 for 1990-01-01
  c.year = 1990;
  while (d > static_cast<std::uint32_t>(yearLength(c.year))) {
    d -= static_cast<std::uint32_t>(yearLength(c.year));
    ++c.year;
  }
  c.month = 1;
  while (c.month < 12 && d > static_cast<std::uint32_t>(monthLength(c.year, c.month))) {
    d -= static_cast<std::uint32_t>(monthLength(c.year, c.month));
    ++c.month;
  }
  c.day = static_cast<int>(d);
  return c;
}

std::uint32_t tim_dostoseconds(std::uint16_t dosDate, std::uint16_t dosTime) {
  return tim_calendartoseconds((dosDate >> 9) + 1980, (dosDate >> 5) & 15, dosDate & 31, 0, (dosTime >> 5) & 63,
                               dosTime >> 11);
}

void tim_readzonebias() {
  TIME_ZONE_INFORMATION info{};
  long minutes = 0;
  switch (GetTimeZoneInformation(&info)) {
    case TIME_ZONE_ID_STANDARD: minutes = static_cast<long>(info.Bias) + info.StandardBias; break;
    case TIME_ZONE_ID_DAYLIGHT: minutes = static_cast<long>(info.Bias) + info.DaylightBias; break;
    default: minutes = 0;
  }
  tim_zonebias = static_cast<std::int32_t>(minutes * 60);
  (void)zoneBiasRead;
}
