#include "archive/timestamp.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstdlib>
#include <string>

#include "platform/win32/timezone.h"

namespace {

struct CalendarCase {
  int year, month, day, hour, minute, second;
  std::uint32_t seconds;
};

TEST(TimeStamps, CalendarToSecondsAndBack) {
  const CalendarCase cases[] = {
      {1990, 1, 1, 0, 0, 0, 0},
      {1990, 1, 1, 0, 0, 1, 1},
      {1990, 1, 2, 0, 0, 0, 86400},
      {1990, 12, 31, 23, 59, 59, 365u * 86400 - 1},
      {1992, 2, 29, 12, 0, 0, (365u * 2 + 31 + 28) * 86400 + 12 * 3600},
      {2005, 6, 27, 23, 16, 0, 488762160},
      {2100, 2, 28, 0, 0, 0, 3476304000u},
      {2100, 3, 1, 0, 0, 0, 3476390400u},
      {2125, 12, 31, 23, 59, 59, 4291747199u},
  };
  for (const CalendarCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    EXPECT_EQ(c.seconds, tim_calendartoseconds(c.year, c.month, c.day, c.second, c.minute, c.hour));
    const tim_calendar back = tim_secondstocalendar(c.seconds);
    EXPECT_EQ(c.year, back.year);
    EXPECT_EQ(c.month, back.month);
    EXPECT_EQ(c.day, back.day);
    EXPECT_EQ(c.hour, back.hour);
    EXPECT_EQ(c.minute, back.minute);
    EXPECT_EQ(c.second, back.second);
  }
}

TEST(TimeStamps, InvalidDatesGiveNone) {
  struct Case {
    int year, month, day, hour, minute, second;
  };
  const Case invalid[] = {
      {1989, 12, 31, 23, 59, 59}, {2126, 1, 1, 0, 0, 0},  {1990, 2, 29, 0, 0, 0}, {2100, 2, 29, 0, 0, 0},
      {1991, 4, 31, 0, 0, 0},     {1991, 6, 31, 0, 0, 0}, {1991, 9, 31, 0, 0, 0}, {1991, 11, 31, 0, 0, 0},
      {1991, 1, 0, 0, 0, 0},      {1991, 0, 1, 0, 0, 0},  {1991, 13, 1, 0, 0, 0}, {1991, 1, 32, 0, 0, 0},
      {1991, 1, 1, 24, 0, 0},     {1991, 1, 1, 0, 60, 0}, {1991, 1, 1, 0, 0, 60}, {1991, 1, 1, -1, 0, 0},
  };
  for (const Case& c : invalid)
    EXPECT_EQ(tim_none, tim_calendartoseconds(c.year, c.month, c.day, c.second, c.minute, c.hour))
        << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second;
  // The leap days that exist.
  for (int year : {1992, 2000, 2096}) EXPECT_NE(tim_none, tim_calendartoseconds(year, 2, 29, 0, 0, 0)) << year;
}

TEST(TimeStamps, NoneSplitsToDayZeroOfJanuary1990) {
  const tim_calendar c = tim_secondstocalendar(tim_none);
  EXPECT_EQ(1990, c.year);
  EXPECT_EQ(1, c.month);
  EXPECT_EQ(0, c.day);
  EXPECT_EQ(23, c.hour);
  EXPECT_EQ(59, c.minute);
  EXPECT_EQ(59, c.second);
}

TEST(TimeStamps, ConversionsAreInverseAcrossTheRange) {
  // Every day boundary would be 49,710 calls each way; a prime stride still
  // crosses every month and leap rule many times.
  for (std::uint64_t t = 0; t <= 4291747199u; t += 7919u * 13u) {
    const tim_calendar c = tim_secondstocalendar(static_cast<std::uint32_t>(t));
    ASSERT_EQ(t, tim_calendartoseconds(c.year, c.month, c.day, c.second, c.minute, c.hour)) << t;
  }
}

TEST(TimeStamps, DosDateAndTime) {
  // 2005-06-27 23:16:58: the seconds field is not used.
  const std::uint16_t date = ((2005 - 1980) << 9) | (6 << 5) | 27;
  const std::uint16_t time = (23 << 11) | (16 << 5) | 29;
  EXPECT_EQ(488762160u, tim_dostoseconds(date, time));
  // A year field below 10 is a year before 1990.
  EXPECT_EQ(tim_none, tim_dostoseconds(((1989 - 1980) << 9) | (1 << 5) | 1, 0));
  EXPECT_EQ(0u, tim_dostoseconds(((1990 - 1980) << 9) | (1 << 5) | 1, 0));
  // Month 0 and hour 31 are invalid.
  EXPECT_EQ(tim_none, tim_dostoseconds(((2000 - 1980) << 9) | 1, 0));
  EXPECT_EQ(tim_none, tim_dostoseconds(((2000 - 1980) << 9) | (1 << 5) | 1, 31 << 11));
}

// Runs tim_readzonebias under a fixed TZ at a fixed moment.
class ZoneBias : public ::testing::Test {
 protected:
  std::string saved;
  bool hadTz = false;
  void SetUp() override {
    if (const char* tz = getenv("TZ")) {
      hadTz = true;
      saved = tz;
    }
  }
  void TearDown() override {
    if (hadTz)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    win32_settimezonemoment_for_testing(-1);
    tim_readzonebias();
  }
  std::int32_t biasAt(const char* tz, std::time_t moment) {
    setenv("TZ", tz, 1);
    tzset();
    win32_settimezonemoment_for_testing(moment);
    tim_readzonebias();
    return tim_zonebias;
  }
};

constexpr std::time_t kSummer = 1435406400;  // 2015-06-27 12:00:00 UTC
constexpr std::time_t kWinter = 1420113600;  // 2015-01-01 12:00:00 UTC

TEST_F(ZoneBias, FixedZones) {
  struct Case {
    const char* tz;
    std::time_t moment;
    std::int32_t bias;  // UTC = local + bias
  };
  const Case cases[] = {
      {"UTC0", kSummer, 0},
      {"UTC0", kWinter, 0},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kSummer, -7200},  // daylight time
      {"CET-1CEST,M3.5.0,M10.5.0/3", kWinter, -3600},
      {"EST5EDT,M3.2.0,M11.1.0", kSummer, 4 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", kWinter, 5 * 3600},
      {"IST-5:30", kSummer, -19800},                        // half-hour zone without daylight time
      {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", kWinter, -37800},  // southern summer: daylight
      {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", kSummer, -34200},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bias, biasAt(c.tz, c.moment)) << c.tz << " at " << c.moment;
}

TEST_F(ZoneBias, StandInSplitsBiasIntoStandardAndDaylight) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  win32_settimezonemoment_for_testing(kSummer);
  TIME_ZONE_INFORMATION info{};
  ASSERT_EQ(TIME_ZONE_ID_DAYLIGHT, GetTimeZoneInformation(&info));
  EXPECT_EQ(-60, info.Bias);
  EXPECT_EQ(-60, info.DaylightBias);
  win32_settimezonemoment_for_testing(kWinter);
  ASSERT_EQ(TIME_ZONE_ID_STANDARD, GetTimeZoneInformation(&info));
  EXPECT_EQ(-60, info.Bias);
  EXPECT_EQ(0, info.StandardBias);
  EXPECT_EQ(TIME_ZONE_ID_INVALID, GetTimeZoneInformation(nullptr));
}

// The bias is read once, before main: a fresh process of this test program
// started under a half-hour zone sees it without calling anything. The child
// runs only the test below, which checks and answers with its exit code.
TEST(ZoneBiasAtStartUp, IsReadBeforeMain) {
  const char* argv[] = {"test_archive", "--gtest_filter=ZoneBiasAtStartUp.ChildProcess", nullptr};
  const char* envp[] = {"TZ=IST-5:30", "TARNWELL_ZONE_CHILD=-19800", nullptr};
  pid_t child = 0;
  ASSERT_EQ(
      0, posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(argv), const_cast<char**>(envp)));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(ZoneBiasAtStartUp, ChildProcess) {
  const char* expected = getenv("TARNWELL_ZONE_CHILD");
  if (!expected) GTEST_SKIP() << "runs only as the child of IsReadBeforeMain";
  EXPECT_EQ(std::atoi(expected), tim_zonebias);
}

}  // namespace
