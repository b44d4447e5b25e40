/*
 * Places the records of a discontinuous EDF+ or BDF+ file on one time line and lays its signals
 * out along it. The constructor takes the layout from EdfLayout, then walks the records in file
 * order, reading each onset from the annotation bytes and collecting gaps and texts on the way.
 * ReadSignal later reopens the file and puts samples where those onsets say, so it relies on what
 * the constructor checked: at least one record, onsets that do not run backwards, and a bounded
 * length.
 */
#include "DiscontinuousEdf.h"

#include "Scoring.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>

namespace quelvo::sleep {
namespace {

// A time line longer than this is a broken onset, not a recording; and
// no signal is laid out longer than this many samples (512 MB).
constexpr double MAX_DAYS = 14;
constexpr double MAX_TIMELINE_SAMPLES = 1 << 27;

struct Tal {
  double onset = 0;
  // Stays -1 when the list gives no duration.
  double duration = -1;
  std::vector<std::string> texts;
};

// The time-stamped annotation lists in one record's annotation bytes: each
// "+onset[\x15duration]\x14text\x14...\x14\0", the rest padded with \0.
std::vector<Tal> ReadTals(const std::string &bytes, const std::string &where) {
  std::vector<Tal> tals;
  size_t at = 0;
  while (at < bytes.size() && bytes[at] != '\0') {
    size_t end = bytes.find('\0', at);
    // A list that fills the bytes to the end may lack its closing \0.
    if (end == std::string::npos)
      end = bytes.size();
    const std::string tal = bytes.substr(at, end - at);
    at = end + 1;
    const size_t stamp = tal.find('\x14');
    // The loop condition rules out an empty list, so tal[0] exists.
    if (stamp == std::string::npos || (tal[0] != '+' && tal[0] != '-'))
      throw SleepError(where + ": an annotation list without its onset");
    const std::string time = tal.substr(0, stamp);
    const size_t split = time.find('\x15');
    const auto onset = EdfNumber(time.substr(0, split));
    const auto duration =
        split == std::string::npos ? std::optional<double>(-1) : EdfNumber(time.substr(split + 1));
    if (!onset || !duration)
      throw SleepError(where + ": an annotation's onset or duration is no number");
    Tal parsed{*onset, *duration, {}};
    size_t text = stamp + 1;
    // Empty texts are kept, because the constructor knows a time-keeping list by its empty first
    // text: "+5\x14\x14" gives onset 5 and one text, "".
    while (text < tal.size()) {
      size_t next = tal.find('\x14', text);
      if (next == std::string::npos)
        next = tal.size();
      parsed.texts.push_back(tal.substr(text, next - text));
      text = next + 1;
    }
    tals.push_back(std::move(parsed));
  }
  return tals;
}

} // namespace

bool DiscontinuousEdf::Is(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // The mark takes bytes 192 to 196, so 197 bytes are enough to decide; a shorter or unopenable
  // file gives false.
  std::string header(197, '\0');
  in.read(header.data(), 197);
  return in.gcount() == 197 &&
         (header.compare(192, 5, "EDF+D") == 0 || header.compare(192, 5, "BDF+D") == 0);
}

DiscontinuousEdf::DiscontinuousEdf(const std::string &path) : m_layout(EdfLayout::Read(path)) {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(m_layout.startDate.c_str(), "%2d.%2d.%2d", &day, &month, &year) != 3 ||
      std::sscanf(m_layout.startTime.c_str(), "%2d.%2d.%2d", &hour, &minute, &second) != 3)
    throw SleepError(path + ": its start date or time is not dd.mm.yy hh.mm.ss");
  // EDF's clipping date: years 85-99 are 19xx, the rest 20xx.
  m_start = {year >= 85 ? 1900 + year : 2000 + year, month, day, hour, minute, second};
  m_data = m_layout.DataSignals();
  const auto annotations = std::find_if(m_layout.signals.begin(), m_layout.signals.end(),
                                        [](const EdfLayout::Signal &s) { return s.annotations; });
  if (annotations == m_layout.signals.end())
    throw SleepError(path + ": an EDF+D file without its annotation signal");
  const auto annotationSignal = static_cast<size_t>(annotations - m_layout.signals.begin());

  // Every record's place, from its time-keeping annotation, and the rest.
  std::ifstream in(path, std::ios::binary);
  const double recordSeconds = m_layout.recordSeconds;
  double end = 0; // of the records so far
  for (long r = 0; r < m_layout.records; ++r) {
    const std::string where = path + ": record " + std::to_string(r + 1);
    const std::vector<Tal> tals = ReadTals(m_layout.ReadBytes(in, annotationSignal, r), where);
    if (tals.empty() || tals[0].texts.empty() || !tals[0].texts[0].empty())
      throw SleepError(where + " does not begin with the time it was recorded");
    const double onset = tals[0].onset;
    // `end` starts at 0, so this also refuses a first record placed before the start. The 1e-6 s
    // allows for onsets written as rounded decimals.
    if (onset < end - 1e-6 || onset + recordSeconds > MAX_DAYS * 86400)
      throw SleepError(where + " begins at " + std::to_string(onset) +
                       " s, before the one before it ends or days after the start");
    // With 1 s records at 0, 1 and 3.5, the third finds `end` at 2 and adds the gap [2, 3.5). A
    // first record that starts late leaves a gap from 0.
    if (onset > end + 1e-6)
      m_gaps.emplace_back(end, onset);
    m_onsets.push_back(onset);
    end = onset + recordSeconds;
    // The empty text that marks time-keeping is dropped here; other texts in the same list are
    // kept with its onset.
    for (const Tal &tal : tals)
      for (const std::string &text : tal.texts)
        if (!text.empty())
          m_annotations.push_back({tal.onset, tal.duration, text});
  }
  if (m_onsets.empty())
    throw SleepError(path + ": no data records");
  // Uses the same rounding as ReadSignal, so it bounds the array allocated there. The last onset
  // is enough, since the records were checked to be in order.
  for (int s = 0; s < Signals(); ++s)
    if (std::round(m_onsets.back() * Rate(s)) + static_cast<double>(Raw(s).perRecord) >
        MAX_TIMELINE_SAMPLES)
      throw SleepError(path + ": signal \"" + Label(s) + "\" would span more than " +
                       std::to_string(static_cast<long>(MAX_TIMELINE_SAMPLES)) + " samples");
}

double DiscontinuousEdf::Rate(int signal) const {
  return static_cast<double>(Raw(signal).perRecord) / m_layout.recordSeconds;
}

std::vector<float> DiscontinuousEdf::ReadSignal(int signal) const {
  const EdfLayout::Signal &s = Raw(signal);
  const double rate = Rate(signal);
  // The sample index of an onset: 3.5 s at 256 samples a second is 896.
  const auto place = [&](double onset) { return static_cast<size_t>(std::llround(onset * rate)); };
  // Filled with NaN first, so whatever no record overwrites below reads as a gap.
  std::vector<float> samples(place(m_onsets.back()) + s.perRecord,
                             std::numeric_limits<float>::quiet_NaN());
  std::ifstream in(m_layout.path, std::ios::binary);
  // Records may overlap by a rounding of their onsets: the later one wins.
  for (size_t r = 0; r < m_onsets.size(); ++r)
    m_layout.ReadSamples(in, m_data[static_cast<size_t>(signal)], static_cast<long>(r), 1,
                         samples.data() + place(m_onsets[r]));
  return samples;
}

} // namespace quelvo::sleep
