/*
 * Turns offsets in seconds from a start time into date and clock texts, and a time option back
 * into such an offset. An option with a colon is a clock time, one without is plain seconds. A
 * clock time needs the start and means its first occurrence at or after it. A rejected option
 * comes back as nullopt with the reason in `error`.
 */
#include "ClockTime.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quelvo::sleep {
namespace {

bool ParseInt(std::string_view text, int &value) {
  // Digits only: a clock field takes no sign.
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != text.npos)
    return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

} // namespace

std::string DateText(const CivilTime &start, double seconds) {
  const CivilTime t = Later(start, seconds);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
  return text;
}

std::string ClockText(const CivilTime &start, double seconds) {
  // The floor keeps a started second on display, and a negative remainder moves up by a day:
  // 00:00:10 with -20 s gives -10, then 86390, shown as 23:59:50. Whole days are lost here;
  // DateText covers them.
  const long long total = static_cast<long long>(std::floor(
                              start.hour * 3600.0 + start.minute * 60.0 + start.second + seconds)) %
                          86400;
  const long long s = total < 0 ? total + 86400 : total;
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string IsoText(const CivilTime &t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

std::optional<double> ParseTimeOption(std::string_view text, const std::optional<CivilTime> &start,
                                      std::string &error, bool *nextDay) {
  if (nextDay != nullptr)
    *nextDay = false;
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (text.find(':') == std::string_view::npos) {
    double seconds = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // No time line the reader lays out is longer than 14 days: a time past
    // it is as far from any night as a negative one.
    constexpr double LONGEST_S = 14 * 86400;
    // The range test is negated so that NaN, which from_chars accepts, is refused too; comparing
    // `end` refuses trailing text such as "90s".
    if (text.empty() || failed != std::errc() || end != text.data() + text.size() ||
        !(seconds >= 0 && seconds <= LONGEST_S)) {
      error =
          quoted + " is neither seconds from the start (0 to 1209600) nor a clock time HH:MM[:SS]";
      return std::nullopt;
    }
    return seconds;
  }
  // Seconds left out stay 0, so "22:30" means 22:30:00.
  int fields[3] = {0, 0, 0};
  size_t count = 0;
  size_t at = 0;
  while (count < 3) {
    const size_t colon = text.find(':', at);
    const std::string_view part =
        text.substr(at, colon == std::string_view::npos ? text.size() - at : colon - at);
    // An empty field fails here, so "22:" leaves the loop with a count of 0 and is refused below.
    if (!ParseInt(part, fields[count])) {
      count = 0;
      break;
    }
    ++count;
    if (colon == std::string_view::npos)
      break;
    at = colon + 1;
    if (count == 3)
      count = 0; // a fourth field
  }
  if (count < 2 || fields[0] > 23 || fields[1] > 59 || fields[2] > 59) {
    error = quoted + " is not a clock time HH:MM[:SS]";
    return std::nullopt;
  }
  if (!start) {
    error = "the clock time " + quoted + " needs the scoring's start time, which it does not have";
    return std::nullopt;
  }
  const double startOfDay = start->hour * 3600.0 + start->minute * 60.0 + start->second;
  double seconds = fields[0] * 3600.0 + fields[1] * 60.0 + fields[2] - startOfDay;
  // A clock time earlier than the start's belongs to the next day: start 23:00:00 with "01:30"
  // gives 5400 - 82800 = -77400, then 9000 s.
  if (seconds < 0) {
    seconds += 86400;
    if (nextDay != nullptr)
      *nextDay = true;
  }
  return seconds;
}

double RecordingOffset(const std::optional<CivilTime> &scoringStart,
                       const std::optional<CivilTime> &recordingStart, double startFraction) {
  // Unless both start times are known the offset is 0, and startFraction is left out as well.
  return scoringStart && recordingStart
             ? SecondsBetween(*scoringStart, *recordingStart) + startFraction
             : 0;
}

} // namespace quelvo::sleep
