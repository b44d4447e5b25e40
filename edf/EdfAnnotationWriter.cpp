/*
 * Builds a complete EDF+C file in memory with one annotation signal and no data signals. The
 * record bodies come first, because the header has to state their common size; then the header
 * fields are appended in file order and the padded bodies follow. Tal and Seconds produce the
 * annotation text, and Field keeps each header entry at its fixed width.
 */
#include "EdfAnnotationWriter.h"

#include "EdfError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quelvo::edf {
namespace {

// A header field: the text left-aligned, padded with spaces.
void Field(std::string &header, const std::string &text, size_t width) {
  // Text that is too long is cut, since one extra byte would shift all later fields.
  header += text.substr(0, width);
  header.append(width - std::min(width, text.size()), ' ');
}

// Seconds as EDF+ writes them: a sign, then no more digits than they need.
std::string Seconds(double seconds) {
  char text[40];
  text[0] = seconds < 0 ? '-' : '+';
  // Rounding to microseconds hides binary noise: 0.1 + 0.2 is written as +0.3. The sign is already
  // in place, hence the absolute value.
  const double rounded = std::round(std::abs(seconds) * 1e6) / 1e6;
  const auto end =
      std::to_chars(text + 1, text + sizeof text, rounded, std::chars_format::fixed).ptr;
  return {text, end};
}

std::string Tal(const EdfAnnotation &a, double startFraction) {
  // Times in the file count from the header's whole-second start, so the fraction is added here
  // and to the record times alike. Onset 12.5 with fraction 0.25 is written as +12.75.
  std::string tal = Seconds(a.onset + startFraction);
  if (a.duration >= 0) {
    tal += '\x15';
    // A duration is written without a sign, so the leading plus is dropped.
    tal += Seconds(a.duration).substr(1);
  }
  tal += '\x14';
  // A text may not hold the separators themselves.
  for (const char c : a.text)
    tal += c == '\x14' || c == '\x15' || c == '\0' ? ' ' : c;
  tal += "\x14";
  // Appended as a char, because a zero byte inside a string literal would end it.
  tal += '\0';
  return tal;
}

} // namespace

std::string AnnotationEdf(const CivilTime &start, double startFraction, double seconds,
                          const std::vector<EdfAnnotation> &annotations,
                          const std::string &patient) {
  const bool known = !(start == ANONYMOUS_START);
  if (known && (!IsValid(start) || start.year < 1985 || start.year > 2084))
    throw EdfError("EDF+ cannot hold the start year " + std::to_string(start.year) +
                   " (years 1985 to 2084)");
  // The header's record count has eight digits.
  constexpr double MOST_RECORDS = 99999999;
  // The small tolerance keeps rounding noise from adding a record: 60 s takes 2 records, 61 s
  // takes 3, and 0 s still takes 1.
  const double needed =
      std::max(1.0, std::ceil(std::max(0.0, seconds) / ANNOTATION_RECORD_SECONDS - 1e-9));
  if (!(needed <= MOST_RECORDS))
    throw EdfError("an EDF+ file cannot span " + std::to_string(seconds) + " s");
  const auto records = static_cast<size_t>(needed);
  // Each record's time-keeping annotation, then the annotations that begin
  // within it (before the first: in the first; after the last: in the last).
  std::vector<std::string> bodies(records);
  for (size_t r = 0; r < records; ++r) {
    bodies[r] = Seconds(static_cast<double>(r) * ANNOTATION_RECORD_SECONDS + startFraction);
    // The empty text between the two separators marks this entry as the record's own time. It has
    // to stay first in the body.
    bodies[r] += "\x14\x14";
    bodies[r] += '\0';
  }
  for (const EdfAnnotation &a : annotations) {
    if (!std::isfinite(a.onset) || !(a.onset >= 0) || std::isnan(a.duration))
      throw EdfError("an annotation (\"" + a.text + "\") is not at a time from the first sample");
    // The limit is applied in double, before the conversion to an integer. With 3 records, onset
    // 61 goes to record 2 and onset 95 to record 2 as well.
    const auto r = static_cast<size_t>(std::min(static_cast<double>(records - 1),
                                                std::floor(a.onset / ANNOTATION_RECORD_SECONDS)));
    bodies[r] += Tal(a, startFraction);
  }
  size_t bytes = 0;
  for (const std::string &body : bodies)
    bytes = std::max(bytes, body.size());
  // All records share one size, that of the longest body, in samples of two bytes: 35 bytes need
  // 18 samples.
  const size_t samples = (bytes + 1) / 2;

  std::string h;
  char text[96];
  Field(h, "0", 8);
  const bool printable =
      !patient.empty() && patient.size() <= 80 &&
      std::all_of(patient.begin(), patient.end(), [](char c) { return c >= 32 && c <= 126; });
  Field(h, printable ? patient : "X X X X", 80);
  if (known)
    std::snprintf(text, sizeof text, "Startdate %02d-%s-%04d X X X", start.day,
                  MonthName(start.month), start.year);
  else
    std::snprintf(text, sizeof text, "Startdate X X X X");
  Field(h, text, 80);
  const CivilTime t = known ? start : CivilTime{};
  // Two year digits are enough because the accepted years, 1985 to 2084, span exactly one century.
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", t.day, t.month, t.year % 100);
  Field(h, text, 8);
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", t.hour, t.minute, t.second);
  Field(h, text, 8);
  // The header's size: 256 bytes, and 256 more for the one signal.
  Field(h, "512", 8);
  Field(h, "EDF+C", 44);
  Field(h, std::to_string(records), 8);
  Field(h, std::to_string(static_cast<int>(ANNOTATION_RECORD_SECONDS)), 8);
  Field(h, "1", 4);
  Field(h, "EDF Annotations", 16);
  Field(h, "", 80);
  Field(h, "", 8);
  Field(h, "-1", 8);
  Field(h, "1", 8);
  Field(h, "-32768", 8);
  Field(h, "32767", 8);
  Field(h, "", 80);
  Field(h, std::to_string(samples), 8);
  Field(h, "", 32);
  for (std::string &body : bodies) {
    body.resize(samples * 2, '\0');
    h += body;
  }
  return h;
}

} // namespace quelvo::edf
