#include "DosDateTime.h"

namespace {

bool IsLeapYear(int Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int DaysInMonth(int Year, int Month) {
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

// Days from 1 January 1970 to the given civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int Year, int Month, int Day) {
  Year -= Month <= 2;
  const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  const int64_t YearOfEra = Year - Era * 400;
  const int64_t DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  const int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + DayOfEra - 719468;
}

constexpr int64_t DaysFrom1899To1970 = 25569;

}  // namespace

std::optional<TDateTime> EncodeDateTime(const TCalendarTime& T) {
  if (T.Year < 1 || T.Year > 9999 || T.Month < 1 || T.Month > 12 || T.Day < 1 ||
      T.Day > DaysInMonth(T.Year, T.Month) || T.Hour < 0 || T.Hour > 23 || T.Minute < 0 || T.Minute > 59 ||
      T.Second < 0 || T.Second > 59)
    return std::nullopt;
  const double Days = static_cast<double>(DaysFromCivil(T.Year, T.Month, T.Day) + DaysFrom1899To1970);
  const double Fraction = (T.Hour * 3600.0 + T.Minute * 60.0 + T.Second) / 86400.0;
  return Days + Fraction;
}

TDateTime DosDateTimeToDateTime(uint32_t DosDateTime) {
  TCalendarTime T;
  T.Year = 1980 + static_cast<int>((DosDateTime >> 25) & 0x7F);
  T.Month = static_cast<int>((DosDateTime >> 21) & 0x0F);
  T.Day = static_cast<int>((DosDateTime >> 16) & 0x1F);
  T.Hour = static_cast<int>((DosDateTime >> 11) & 0x1F);
  T.Minute = static_cast<int>((DosDateTime >> 5) & 0x3F);
  T.Second = static_cast<int>(DosDateTime & 0x1F) * 2;
  return EncodeDateTime(T).value_or(0.0);
}

std::optional<uint32_t> CalendarTimeToDosDateTime(const TCalendarTime& T) {
  if (T.Year < 1980 || T.Year > 2107 || !EncodeDateTime(T)) return std::nullopt;
  const uint32_t Date = (static_cast<uint32_t>(T.Year - 1980) << 9) | (static_cast<uint32_t>(T.Month) << 5) |
                        static_cast<uint32_t>(T.Day);
  const uint32_t Time = (static_cast<uint32_t>(T.Hour) << 11) | (static_cast<uint32_t>(T.Minute) << 5) |
                        static_cast<uint32_t>(T.Second / 2);
  return (Date << 16) | Time;
}
