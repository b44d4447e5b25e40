#pragma once

// Clock texts of civil times, and the times of day a user types.
#include "CivilTime.h"

#include <optional>
#include <string>
#include <string_view>

namespace quelvo::sleep {

// The calendar is the EDF reader's; the sleep library speaks of it as its own.
using edf::ANONYMOUS_START;
using edf::CivilTime;
using edf::IsValid;
using edf::Later;
using edf::SecondsBetween;

// "HH:MM:SS" of the moment `seconds` after `start`.
std::string ClockText(const CivilTime &start, double seconds);
// "YYYY-MM-DD" of the moment `seconds` after `start`.
std::string DateText(const CivilTime &start, double seconds);

// "YYYY-MM-DDTHH:MM:SS".
std::string IsoText(const CivilTime &time);

// Where a recording's first sample (`startFraction` of a second past
// `recordingStart`) lies in a scoring's seconds: 0 unless both have a start.
double RecordingOffset(const std::optional<CivilTime> &scoringStart,
                       const std::optional<CivilTime> &recordingStart, double startFraction);

// A time given as seconds from the start ("5400", "5400.5") or as a clock
// time "HH:MM[:SS]", which needs `start`; a clock time earlier in the day than
// the start belongs to the next day (then `nextDay`, when given, is set).
// Nothing, with `error` set, for any other text (clock fields take no sign).
std::optional<double> ParseTimeOption(std::string_view text, const std::optional<CivilTime> &start,
                                      std::string &error, bool *nextDay = nullptr);

} // namespace quelvo::sleep
