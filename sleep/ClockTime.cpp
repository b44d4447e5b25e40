#include "ClockTime.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quelvo::sleep {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(int year, int month, int day) {
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<long long>(era) * 146097 + doe - 719468;
}

double SecondsOf(const CivilTime &t) {
  return static_cast<double>(DaysFromCivil(t.year, t.month, t.day)) * 86400.0 + t.hour * 3600.0 +
         t.minute * 60.0 + t.second;
}

bool ParseInt(std::string_view text, int &value) {
  // Digits only: a clock field takes no sign.
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != text.npos)
    return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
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
  const long long days = (total >= 0 ? total : total - 86399) / 86400;
  const long long inDay = total - days * 86400;
  // The civil date of a day count (the inverse of DaysFromCivil).
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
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

std::string DateText(const CivilTime &start, double seconds) {
  const CivilTime t = Later(start, seconds);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
  return text;
}

std::string ClockText(const CivilTime &start, double seconds) {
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
    if (text.empty() || failed != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(seconds) || seconds < 0) {
      error = quoted + " is neither seconds from the start nor a clock time HH:MM[:SS]";
      return std::nullopt;
    }
    return seconds;
  }
  int fields[3] = {0, 0, 0};
  size_t count = 0;
  size_t at = 0;
  while (count < 3) {
    const size_t colon = text.find(':', at);
    const std::string_view part =
        text.substr(at, colon == std::string_view::npos ? text.size() - at : colon - at);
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
  if (seconds < 0) {
    seconds += 86400;
    if (nextDay != nullptr)
      *nextDay = true;
  }
  return seconds;
}

} // namespace quelvo::sleep
