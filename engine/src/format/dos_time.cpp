#include "format/dos_time.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace orvelle::engine {

uint32_t UnixToLocalDosTime(int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr || local.tm_year < 80 || local.tm_year > 207) return 0;
  return static_cast<uint32_t>(local.tm_year - 80) << 25 | static_cast<uint32_t>(local.tm_mon + 1) << 21 |
         static_cast<uint32_t>(local.tm_mday) << 16 | static_cast<uint32_t>(local.tm_hour) << 11 |
         static_cast<uint32_t>(local.tm_min) << 5 | static_cast<uint32_t>(local.tm_sec / 2);
}

namespace {

int64_t MakeLocalTime(uint32_t dos_time) {
  struct tm local {};
  local.tm_year = static_cast<int>((dos_time >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((dos_time >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((dos_time >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((dos_time >> 11) & 0x1F);
  local.tm_min = static_cast<int>((dos_time >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(dos_time & 0x1F) * 2;
  local.tm_isdst = -1;
  const time_t t = mktime(&local);
  return t == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

// mktime looks at the time zone file again on every call (a stat of /etc/localtime at least), which
// made listing an archive of old-style headers one system call per file. Files of one archive share
// few hours, so the start of each local hour is kept, per thread, for the time zone it was made in.
// Plain fields only: a thread_local with a destructor would pin the library in memory.
struct LocalHourCache {
  uint32_t hour_key = UINT32_MAX;  // the DOS time's date and hour bits
  int64_t hour_start = 0;          // Unix time of that local hour at minute 0, second 0
  char time_zone[64] = {};         // TZ when the hour was looked up; "\x01" for an unset TZ
  size_t time_zone_size = 0;
};

}  // namespace

int64_t LocalDosTimeToUnix(uint32_t dos_time) {
  const uint32_t minute = (dos_time >> 5) & 0x3F;
  const uint32_t second = (dos_time & 0x1F) * 2;
  // Out-of-range fields are normalised by mktime itself.
  if (minute > 59 || second > 59) return MakeLocalTime(dos_time);

  thread_local LocalHourCache cache;
  const char* tz = std::getenv("TZ");
  const std::string_view zone = tz ? std::string_view(tz) : std::string_view("\x01");
  const uint32_t hour_key = dos_time >> 11;
  // A zone name too long to keep is looked up every time.
  if (zone.size() > sizeof cache.time_zone) return MakeLocalTime(dos_time);
  if (cache.hour_key != hour_key || zone != std::string_view(cache.time_zone, cache.time_zone_size)) {
    const uint32_t hour_start_dos = hour_key << 11;
    const int64_t start = MakeLocalTime(hour_start_dos);
    const int64_t end = MakeLocalTime(hour_start_dos | 59u << 5 | 29u);
    // An hour that a clock change cuts (or one mktime refuses) is not cached: each time in it is
    // asked for on its own.
    if (start == 0 || end - start != 59 * 60 + 58) {
      cache.hour_key = UINT32_MAX;
      return MakeLocalTime(dos_time);
    }
    cache.hour_key = hour_key;
    cache.hour_start = start;
    std::memcpy(cache.time_zone, zone.data(), zone.size());
    cache.time_zone_size = zone.size();
  }
  return cache.hour_start + static_cast<int64_t>(minute) * 60 + static_cast<int64_t>(second);
}

}  // namespace orvelle::engine
