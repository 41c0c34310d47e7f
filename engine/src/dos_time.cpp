#include "dos_time.h"

#include <ctime>

namespace orvelle::engine {

uint32_t UnixToLocalDosTime(int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr || local.tm_year < 80 || local.tm_year > 207) return 0;
  return static_cast<uint32_t>(local.tm_year - 80) << 25 | static_cast<uint32_t>(local.tm_mon + 1) << 21 |
         static_cast<uint32_t>(local.tm_mday) << 16 | static_cast<uint32_t>(local.tm_hour) << 11 |
         static_cast<uint32_t>(local.tm_min) << 5 | static_cast<uint32_t>(local.tm_sec / 2);
}

int64_t LocalDosTimeToUnix(uint32_t dos_time) {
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

}  // namespace orvelle::engine
