#pragma once

// Civil times as EDF headers give them (local time, whole seconds, no zone),
// and the times of day a user types.
#include <optional>
#include <string>
#include <string_view>

namespace quelvo::sleep {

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

// "HH:MM:SS" of the moment `seconds` after `start`.
std::string ClockText(const CivilTime &start, double seconds);
// "YYYY-MM-DD" of the moment `seconds` after `start`.
std::string DateText(const CivilTime &start, double seconds);

// "YYYY-MM-DDTHH:MM:SS".
std::string IsoText(const CivilTime &time);

// A time given as seconds from the start ("5400", "5400.5") or as a clock
// time "HH:MM[:SS]", which needs `start`; a clock time earlier in the day than
// the start belongs to the next day (then `nextDay`, when given, is set).
// Nothing, with `error` set, for any other text (clock fields take no sign).
std::optional<double> ParseTimeOption(std::string_view text, const std::optional<CivilTime> &start,
                                      std::string &error, bool *nextDay = nullptr);

} // namespace quelvo::sleep
