#pragma once

// Civil times as EDF headers give them: local time, whole seconds, no zone.
#include <string_view>

namespace quelvo::edf {

struct CivilTime {
  int year = 1985, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  bool operator==(const CivilTime &) const = default;
};

// The start EDF writers give when the real one is not to be told (EDF's
// first date); a file with it has no start time.
inline constexpr CivilTime ANONYMOUS_START{};

// Whether the fields name a real date and time of day.
bool IsValid(const CivilTime &time);

// Seconds from `from` to `to`, counted in civil time (no daylight saving).
double SecondsBetween(const CivilTime &from, const CivilTime &to);

// The moment `seconds` (whole ones; may be negative) after `time`.
CivilTime Later(const CivilTime &time, double seconds);

// EDF+'s names of the months in its "Startdate dd-MMM-yyyy": "JAN" for 1 to
// "DEC" for 12 (EDF+'s unknown, "X", for another number); and the month of
// such a name, 0 for none.
const char *MonthName(int month);
int MonthOf(std::string_view name);

} // namespace quelvo::edf
