/*
 * Converts between civil dates and seconds counted from 1970, and names months. Differences and
 * shifts both go through SecondsOf, which rests on DaysFromCivil; Later then turns the shifted
 * count back into fields with the same constants, so the two conversions must change together.
 */
#include "CivilTime.h"

#include <cmath>

namespace quelvo::edf {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day at the end of the year. 1970-01-01
  // becomes year 1969, era 4, day 135080 of the era, and 4 * 146097 + 135080 - 719468 is 0.
  const int y = year - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted first to round down; yoe then
  // stays within 0 to 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<long long>(era) * 146097 + doe - 719468;
}

constexpr const char *MONTHS[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

double SecondsOf(const CivilTime &t) {
  return static_cast<double>(DaysFromCivil(t.year, t.month, t.day)) * 86400.0 + t.hour * 3600.0 +
         t.minute * 60.0 + t.second;
}

} // namespace

bool IsValid(const CivilTime &t) {
  static constexpr int DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DAYS[t.month - 1] && t.hour >= 0 &&
         t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60;
}

double SecondsBetween(const CivilTime &from, const CivilTime &to) {
  return SecondsOf(to) - SecondsOf(from);
}

CivilTime Later(const CivilTime &time, double seconds) {
  const auto total = static_cast<long long>(std::floor(SecondsOf(time) + seconds));
  // Rounded down for moments before 1970 too: a total of -1 gives day -1 and 86399 seconds into
  // it, 23:59:59.
  const long long days = (total >= 0 ? total : total - 86399) / 86400;
  const long long inDay = total - days * 86400;
  // The civil date of a day count (the inverse of DaysFromCivil).
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // The corrections take out the leap days, so that the last day of a leap cycle does not count as
  // a new year.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(inDay / 3600);
  t.minute = static_cast<int>(inDay / 60 % 60);
  t.second = static_cast<int>(inDay % 60);
  return t;
}

const char *MonthName(int month) { return month >= 1 && month <= 12 ? MONTHS[month - 1] : "X"; }

// The match is exact, so a name in lower case gives 0.
int MonthOf(std::string_view name) {
  for (int m = 0; m < 12; ++m)
    if (name == MONTHS[m])
      return m + 1;
  return 0;
}

} // namespace quelvo::edf
