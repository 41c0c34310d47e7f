// Local MS-DOS times to Unix times: the engine keeps each local hour's start, which must give what
// mktime gives for every minute, in zones with odd offsets and around clock changes, and must follow
// a change of TZ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "format/dos_time.h"

namespace {

using orvelle::engine::LocalDosTimeToUnix;

uint32_t DosTime(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(month) << 21 |
         static_cast<uint32_t>(day) << 16 | static_cast<uint32_t>(hour) << 11 |
         static_cast<uint32_t>(minute) << 5 | static_cast<uint32_t>(second / 2);
}

int64_t ByMktime(uint32_t dos) {
  struct tm local {};
  local.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  local.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(dos & 0x1F) * 2;
  local.tm_isdst = -1;
  const time_t t = mktime(&local);
  return t == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

// Sets TZ for one test and puts the previous value back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (previous_) setenv("TZ", previous_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(LocalDosTime, EveryMinuteOfTheHoursAroundClockChangesMatchesMktime) {
  struct Case {
    const char* zone;
    int year, month, day, hour;
  };
  // The hour before, the skipped hour and the hour after each spring change; odd-offset zones.
  const Case cases[] = {
      {"UTC", 2024, 2, 29, 23},
      {"Europe/Berlin", 2021, 3, 28, 1},  {"Europe/Berlin", 2021, 3, 28, 2}, {"Europe/Berlin", 2021, 3, 28, 3},
      {"Australia/Lord_Howe", 2021, 10, 3, 2}, {"America/St_Johns", 2021, 3, 14, 2},
      {"America/St_Johns", 2021, 7, 1, 12},
  };
  for (const Case& c : cases) {
    ZoneScope zone(c.zone);
    for (int minute = 0; minute < 60; ++minute) {
      for (int second : {0, 30, 58}) {
        const uint32_t dos = DosTime(c.year, c.month, c.day, c.hour, minute, second);
        ASSERT_EQ(LocalDosTimeToUnix(dos), ByMktime(dos))
            << c.zone << " " << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << minute << ":" << second;
      }
    }
  }
}

TEST(LocalDosTime, FollowsAChangeOfZoneAndNormalisesOutOfRangeFields) {
  const uint32_t noon = DosTime(2022, 6, 1, 12, 0, 0);
  int64_t in_utc = 0;
  {
    ZoneScope zone("UTC");
    in_utc = LocalDosTimeToUnix(noon);
    EXPECT_EQ(in_utc, 1654084800);
  }
  {
    ZoneScope zone("Europe/Berlin");
    EXPECT_EQ(LocalDosTimeToUnix(noon), in_utc - 2 * 3600);
    // Minute 63 and second 62 are what a corrupt header may hold: left to mktime to carry over.
    const uint32_t odd = DosTime(2022, 6, 1, 12, 63, 0) | 31u;
    EXPECT_EQ(LocalDosTimeToUnix(odd), ByMktime(odd));
  }
}

}  // namespace
