// MS-DOS date and time values and the day-count date-time value of the component (days since
// 30 December 1899, the fraction being the time of day). No time zone is applied anywhere here.
#ifndef ORVELLE_DOS_DATE_TIME_H
#define ORVELLE_DOS_DATE_TIME_H

#include <cstdint>
#include <optional>

namespace orvelle::component {

using TDateTime = double;

struct CalendarTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Date in the high 16 bits (year - 1980 in bits 9-15, month 5-8, day 0-4), time in the low 16 bits
// (hour 11-15, minute 5-10, second / 2 in 0-4). Fields that form no real date and clock time give 0.
TDateTime DosDateTimeToDateTime(uint32_t dos_date_time);

// The calendar time as a date-time value; nullopt when the fields form no real date and clock time.
std::optional<TDateTime> EncodeDateTime(const CalendarTime& time);

// Packs a calendar time into the MS-DOS format, dropping an odd second. Years outside 1980..2107 have
// no MS-DOS form: nullopt.
std::optional<uint32_t> CalendarTimeToDosDateTime(const CalendarTime& time);

}  // namespace orvelle::component

#endif
