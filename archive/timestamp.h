// Archive time stamps: unsigned 32-bit seconds since 1990-01-01 00:00:00,
// years 1990 to 2125; tim_none marks a missing stamp and a failed conversion.
#pragma once

#include <cstdint>

constexpr std::uint32_t tim_none = 0xFFFFFFFFu;

// The machine's bias in seconds: UTC = local time + tim_zonebias. Read once
// at start-up, before main.
extern std::int32_t tim_zonebias;

// The stamp of a calendar date and time, or tim_none when it is not valid.
std::uint32_t tim_calendartoseconds(int year, int month, int day, int second, int minute, int hour);

struct tim_calendar {
  int year, month, day, hour, minute, second;
};
// The calendar date and time of a stamp. tim_none wraps to 1990-01-00 23:59:59.
tim_calendar tim_secondstocalendar(std::uint32_t seconds);

// The stamp of a packed DOS date and time (seconds field ignored).
std::uint32_t tim_dostoseconds(std::uint16_t dosDate, std::uint16_t dosTime);

// Asks the operating system for the present bias and sets tim_zonebias.
void tim_readzonebias();
