#include "DosDateTime.h"

namespace orvelle::component {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 January 1970 to the given civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

constexpr int64_t kDaysFrom1899To1970 = 25569;

}  // namespace

std::optional<TDateTime> EncodeDateTime(const CalendarTime& t) {
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
      t.second < 0 || t.second > 59)
    return std::nullopt;
  const double days = static_cast<double>(DaysFromCivil(t.year, t.month, t.day) + kDaysFrom1899To1970);
  const double fraction = (t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0;
  return days + fraction;
}

TDateTime DosDateTimeToDateTime(uint32_t dos_date_time) {
  CalendarTime t;
  t.year = 1980 + static_cast<int>((dos_date_time >> 25) & 0x7F);
  t.month = static_cast<int>((dos_date_time >> 21) & 0x0F);
  t.day = static_cast<int>((dos_date_time >> 16) & 0x1F);
  t.hour = static_cast<int>((dos_date_time >> 11) & 0x1F);
  t.minute = static_cast<int>((dos_date_time >> 5) & 0x3F);
  t.second = static_cast<int>(dos_date_time & 0x1F) * 2;
  return EncodeDateTime(t).value_or(0.0);
}

std::optional<uint32_t> CalendarTimeToDosDateTime(const CalendarTime& t) {
  if (t.year < 1980 || t.year > 2107 || !EncodeDateTime(t)) return std::nullopt;
  const uint32_t date = (static_cast<uint32_t>(t.year - 1980) << 9) | (static_cast<uint32_t>(t.month) << 5) |
                        static_cast<uint32_t>(t.day);
  const uint32_t time = (static_cast<uint32_t>(t.hour) << 11) | (static_cast<uint32_t>(t.minute) << 5) |
                        static_cast<uint32_t>(t.second / 2);
  return (date << 16) | time;
}

}  // namespace orvelle::component
