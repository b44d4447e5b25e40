#include "EdfReader.h"

#include "EdfError.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace quelvo::edf {
namespace {

// Records read at once: a few MB.
constexpr size_t BLOCK_BYTES = 4 << 20;
// A time line longer than this is a broken onset, not a recording; and
// no signal is laid out longer than this many samples (512 MB as float).
constexpr double MAX_DAYS = 14;
constexpr double MAX_TIMELINE_SAMPLES = 1 << 27;
// How far a continuous file's time-keeping may stray from where its
// records lie: EDF+ writes onsets to 100 ns.
constexpr double ONSET_TOLERANCE_S = 1e-6;

struct Tal {
  double onset = 0;
  double duration = -1;
  std::vector<std::string> texts;
};

// The time-stamped annotation lists in one record's annotation bytes: each
// "+onset[\x15duration]\x14text\x14...\x14\0", the rest padded with \0.
template <class Where>
std::vector<Tal> ReadTals(const char *bytes, size_t size, const Where &where) {
  std::vector<Tal> tals;
  const std::string_view all(bytes, size);
  size_t at = 0;
  while (at < all.size() && all[at] != '\0') {
    size_t end = all.find('\0', at);
    if (end == std::string_view::npos)
      end = all.size();
    const std::string_view tal = all.substr(at, end - at);
    at = end + 1;
    const size_t stamp = tal.find('\x14');
    if (stamp == std::string_view::npos || (tal[0] != '+' && tal[0] != '-'))
      throw EdfError(where() + ": an annotation list without its onset");
    const std::string_view time = tal.substr(0, stamp);
    const size_t split = time.find('\x15');
    const auto onset = EdfNumber(std::string(time.substr(0, split)));
    const auto duration = split == std::string_view::npos
                              ? std::optional<double>(-1)
                              : EdfNumber(std::string(time.substr(split + 1)));
    if (!onset || !duration)
      throw EdfError(where() + ": an annotation's onset or duration is no number");
    Tal parsed{*onset, *duration, {}};
    size_t text = stamp + 1;
    while (text < tal.size()) {
      size_t next = tal.find('\x14', text);
      if (next == std::string_view::npos)
        next = tal.size();
      parsed.texts.emplace_back(tal.substr(text, next - text));
      text = next + 1;
    }
    tals.push_back(std::move(parsed));
  }
  return tals;
}

// "dd.mm.yy" and "hh.mm.ss" (any one separator, as writers vary), with EDF's
// clipping date: years 85-99 are 19xx, the rest 20xx. A date that is no date
// (31.02.03) leaves the date unknown (EDF's first day, 01.01.85) and the
// time of day as given, with a warning, as MNE reads it.
CivilTime ParseStart(const EdfHeader &h, std::vector<std::string> &warnings) {
  CivilTime t;
  char extra = 0;
  int year = 0;
  const auto refuse = [&](const std::string &what, const std::string &field) {
    return EdfError(h.path + ": the header's " + what + " reads \"" + field + "\": not " +
                    (what == "start date" ? "dd.mm.yy" : "hh.mm.ss"));
  };
  const auto digits = [](const std::string &field) {
    return field.size() == 8 && std::isdigit(static_cast<unsigned char>(field[0])) &&
           std::isdigit(static_cast<unsigned char>(field[1])) &&
           std::isdigit(static_cast<unsigned char>(field[3])) &&
           std::isdigit(static_cast<unsigned char>(field[4])) &&
           std::isdigit(static_cast<unsigned char>(field[6])) &&
           std::isdigit(static_cast<unsigned char>(field[7]));
  };
  if (!digits(h.startDate) ||
      std::sscanf(h.startDate.c_str(), "%2d%*c%2d%*c%2d%c", &t.day, &t.month, &year, &extra) != 3)
    throw refuse("start date", h.startDate);
  if (!digits(h.startTime) || std::sscanf(h.startTime.c_str(), "%2d%*c%2d%*c%2d%c", &t.hour,
                                          &t.minute, &t.second, &extra) != 3)
    throw refuse("start time", h.startTime);
  t.year = year >= 85 ? 1900 + year : 2000 + year;
  CivilTime timeOfDay = ANONYMOUS_START;
  timeOfDay.hour = t.hour;
  timeOfDay.minute = t.minute;
  timeOfDay.second = t.second;
  if (!IsValid(timeOfDay))
    throw EdfError(h.path + ": the header's start time " + h.startTime + " is no time of day");
  if (!IsValid(t)) {
    // EDF+ repeats the date, with its four-digit year, in the recording
    // field ("Startdate 16-DEC-2026 ..."); MNE takes it from there in any EDF.
    char month[4] = {};
    CivilTime plus = timeOfDay;
    const bool named = std::sscanf(h.recording.c_str(), "Startdate %2d-%3[A-Z]-%4d", &plus.day,
                                   month, &plus.year) == 3;
    plus.month = named ? MonthOf(month) : 0;
    const bool fromPlus = IsValid(plus);
    warnings.push_back(
        h.path + ": the header's start date " + h.startDate + " is no date: " +
        (fromPlus ? "the date is taken from its recording field" : "the date is taken as unknown"));
    return fromPlus ? plus : timeOfDay;
  }
  return t;
}

} // namespace

struct EdfReader::OpenFile {
  std::mutex reading; // one position for every read
  std::ifstream in;
};

EdfReader::EdfReader(const std::string &path) : m_file(std::make_shared<OpenFile>()) {
  std::ifstream &in = m_file->in;
  in.rdbuf()->pubsetbuf(nullptr, 0); // blocks of records straight from the file, no copy
  in.open(path, std::ios::binary);
  if (!in)
    throw EdfError(path + ": cannot be opened (no such file, or no permission)");
  m_header = EdfHeader::Read(path, in);
  m_data = m_header.DataSignals();
  const CivilTime headerStart = ParseStart(m_header, m_warnings);
  const double d = m_header.recordSeconds;
  if (m_header.plus && !m_header.AnnotationSignals().empty()) {
    ReadAnnotations();
  } else {
    m_onsets.resize(static_cast<size_t>(m_header.records));
    for (size_t r = 0; r < m_onsets.size(); ++r)
      m_onsets[r] = static_cast<double>(r) * d;
  }
  if (m_header.discontinuous && m_onsets.empty())
    throw EdfError(path + ": no data records");
  // The time line begins at the first sample.
  const double first = m_onsets.empty() ? 0 : m_onsets.front();
  for (double &onset : m_onsets)
    onset -= first;
  for (EdfAnnotation &a : m_annotations)
    a.onset -= first;
  // In order of time, as MNE gives them, whichever record holds each.
  std::stable_sort(
      m_annotations.begin(), m_annotations.end(),
      [](const EdfAnnotation &a, const EdfAnnotation &b) { return a.onset < b.onset; });
  const double whole = std::floor(first);
  m_start = Later(headerStart, whole);
  m_startFraction = first - whole;
  // Where each record lies matters only to samples: a file of annotations
  // alone may give its records no duration and any times. Records are
  // placed to the nearest sample: a record that begins less than half a
  // sample period (of the fastest signal) from where the one before ends
  // follows it without a gap, as the records of a recorder whose clock
  // stamps them a little early or late do.
  double fastest = 0;
  for (int s = 0; s < Signals(); ++s)
    fastest = std::max(fastest, Rate(s));
  const double halfSample = 0.5 / fastest; // used only with data signals
  m_segment.assign(m_onsets.size(), 0);
  double end = 0;    // of the record before, as its stamp puts it
  double placed = 0; // of the records so far, as they are placed
  for (size_t r = 0; r < m_onsets.size() && !m_data.empty(); ++r) {
    const double onset = m_onsets[r];
    const auto where = [&] { return path + ": record " + std::to_string(r + 1); };
    if (onset <= end - halfSample || onset + d > MAX_DAYS * 86400)
      throw EdfError(where() + " begins at " + std::to_string(onset + first) +
                     " s, before the one before it ends or days after the start");
    if (!m_header.discontinuous && std::abs(onset - static_cast<double>(r) * d) > ONSET_TOLERANCE_S)
      throw EdfError(where() + " begins at " + std::to_string(onset + first) +
                     " s by its time-keeping annotation, not where a continuous file puts it (" +
                     std::to_string(static_cast<double>(r) * d + first) + " s)");
    if (r > 0 && onset < end + halfSample) {
      m_onsets[r] = placed;
      m_segment[r] = m_segment[r - 1];
    } else {
      // After a gap the record lies at its stamp, yet never over the
      // records before, which a slow clock may have placed past it.
      const double at = std::max(onset, placed);
      if (at > placed)
        m_gaps.emplace_back(placed, at);
      m_onsets[r] = at;
      m_segment[r] = r;
    }
    end = onset + d;
    placed = m_onsets[r] + d;
  }
  m_contiguous = m_gaps.empty();
  if (m_contiguous)
    for (size_t r = 0; r < m_onsets.size(); ++r)
      m_onsets[r] = static_cast<double>(r) * d;
  for (int s = 0; s < Signals(); ++s)
    if (static_cast<double>(Samples(s)) > MAX_TIMELINE_SAMPLES && !m_contiguous)
      throw EdfError(path + ": signal \"" + Label(s) + "\" would span more than " +
                     std::to_string(static_cast<long>(MAX_TIMELINE_SAMPLES)) + " samples");
}

template <class Take> void EdfReader::ForRecords(long first, long count, Take take) const {
  const std::lock_guard<std::mutex> turn(m_file->reading);
  std::ifstream &in = m_file->in;
  in.clear();
  const size_t recordBytes = m_header.recordBytes;
  const long perBlock = std::max(1L, static_cast<long>(BLOCK_BYTES / recordBytes));
  std::vector<char> block;
  for (long r = first; r < first + count; r += perBlock) {
    const long n = std::min(perBlock, first + count - r);
    block.resize(static_cast<size_t>(n) * recordBytes);
    in.seekg(
        static_cast<std::streamoff>(m_header.headerBytes + static_cast<size_t>(r) * recordBytes));
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (static_cast<size_t>(in.gcount()) != block.size())
      throw EdfError(m_header.path + ": ends before record " + std::to_string(r + n) +
                     " (the file was cut short while being read)");
    for (long k = 0; k < n; ++k)
      take(r + k, block.data() + static_cast<size_t>(k) * recordBytes);
  }
}

void EdfReader::ReadAnnotations() {
  const std::vector<size_t> signals = m_header.AnnotationSignals();
  const bool discontinuous = m_header.discontinuous;
  m_onsets.reserve(static_cast<size_t>(m_header.records));
  ForRecords(0, m_header.records, [&](long r, const char *record) {
    // Named only when something is wrong: this runs for every record.
    const auto where = [&] { return m_header.path + ": record " + std::to_string(r + 1); };
    std::optional<double> onset;
    for (size_t n = 0; n < signals.size(); ++n) {
      const EdfSignal &s = m_header.signals[signals[n]];
      const std::vector<Tal> tals =
          ReadTals(record + s.offset, s.perRecord * m_header.BytesPerSample(), where);
      for (size_t t = 0; t < tals.size(); ++t) {
        const Tal &tal = tals[t];
        // The first list of the first annotation signal keeps the record's
        // time: its first text is empty.
        const bool timeKeeping = n == 0 && t == 0 && !tal.texts.empty() && tal.texts[0].empty();
        if (timeKeeping)
          onset = tal.onset;
        for (const std::string &text : tal.texts)
          if (!text.empty())
            m_annotations.push_back({tal.onset, tal.duration, text});
      }
    }
    if (!onset && (discontinuous || r == 0 || m_onsets.empty()))
      throw EdfError(where() + " does not begin with the time it was recorded");
    // A continuous file's record without time-keeping lies after the one before.
    m_onsets.push_back(
        onset.value_or(m_onsets.empty() ? 0 : m_onsets.back() + m_header.recordSeconds));
  });
}

const EdfSignal &EdfReader::Signal(int signal) const {
  return m_header.signals[m_data.at(static_cast<size_t>(signal))];
}

double EdfReader::Rate(int signal) const {
  return static_cast<double>(Signal(signal).perRecord) / m_header.recordSeconds;
}

size_t EdfReader::FirstSample(size_t record, double rate, size_t perRecord) const {
  if (m_contiguous)
    return record * perRecord;
  // A record that follows the one before without a gap starts where it
  // ends, whatever its stamp's rounding.
  const size_t segment = m_segment[record];
  return static_cast<size_t>(std::llround(m_onsets[segment] * rate)) +
         (record - segment) * perRecord;
}

size_t EdfReader::Samples(int signal) const {
  if (m_onsets.empty())
    return 0;
  const size_t perRecord = Signal(signal).perRecord;
  return FirstSample(m_onsets.size() - 1, Rate(signal), perRecord) + perRecord;
}

template <class T, class Decode>
std::vector<std::vector<T>> EdfReader::Place(const std::vector<int> &signals, size_t from,
                                             size_t count, T fill, Decode decode) const {
  if (signals.empty())
    return {};
  const size_t perRecord = Signal(signals[0]).perRecord;
  for (int signal : signals)
    if (Signal(signal).perRecord != perRecord)
      throw std::invalid_argument("signals of different rates are read one at a time");
  const size_t total = Samples(signals[0]);
  if (from >= total)
    return std::vector<std::vector<T>>(signals.size());
  const size_t end = from + std::min(count, total - from);
  std::vector<std::vector<T>> out;
  out.reserve(signals.size());
  for (size_t n = 0; n < signals.size(); ++n)
    out.emplace_back(end - from, fill);
  const double rate = Rate(signals[0]);
  const auto startOf = [&](size_t r) { return FirstSample(r, rate, perRecord); };
  // The records that reach into [from, end).
  size_t first = 0, last = m_onsets.size();
  if (m_contiguous) {
    first = from / perRecord;
    last = (end + perRecord - 1) / perRecord;
  } else {
    const auto index = [&](auto pred) {
      size_t lo = 0, hi = m_onsets.size();
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        (pred(mid) ? lo = mid + 1 : hi = mid);
      }
      return lo;
    };
    first = index([&](size_t r) { return startOf(r) + perRecord <= from; });
    last = index([&](size_t r) { return startOf(r) < end; });
  }
  const size_t width = m_header.BytesPerSample();
  ForRecords(static_cast<long>(first), static_cast<long>(last - first),
             [&](long r, const char *record) {
               const size_t at = startOf(static_cast<size_t>(r));
               const size_t begin = std::max(at, from) - at;
               const size_t stop = std::min(at + perRecord, end) - at;
               for (size_t n = 0; n < signals.size(); ++n) {
                 const EdfSignal &s = Signal(signals[n]);
                 const auto *b = reinterpret_cast<const unsigned char *>(record + s.offset);
                 T *place = out[n].data() + at - from;
                 for (size_t i = begin; i < stop; ++i)
                   place[i] = decode(s, b + i * width);
               }
             });
  return out;
}

namespace {

int32_t Digital(const unsigned char *b, size_t width) {
  const int32_t low = b[0] | (b[1] << 8);
  if (width == 3)
    return static_cast<int32_t>(static_cast<uint32_t>(low | (b[2] << 16)) << 8) >> 8;
  return static_cast<int16_t>(low);
}

} // namespace

template <class T>
std::vector<std::vector<T>> EdfReader::ReadSignals(const std::vector<int> &signals, size_t from,
                                                   size_t count) const {
  const size_t width = m_header.BytesPerSample();
  return Place<T>(signals, from, count, std::numeric_limits<T>::quiet_NaN(),
                  [width](const EdfSignal &s, const unsigned char *b) {
                    return static_cast<T>(s.bitValue * (s.digitalOffset + Digital(b, width)));
                  });
}
template std::vector<std::vector<float>> EdfReader::ReadSignals<float>(const std::vector<int> &,
                                                                       size_t, size_t) const;
template std::vector<std::vector<double>> EdfReader::ReadSignals<double>(const std::vector<int> &,
                                                                         size_t, size_t) const;

template <class T>
std::vector<T> EdfReader::ReadSignal(int signal, size_t from, size_t count) const {
  return std::move(ReadSignals<T>({signal}, from, count)[0]);
}
template std::vector<float> EdfReader::ReadSignal<float>(int, size_t, size_t) const;
template std::vector<double> EdfReader::ReadSignal<double>(int, size_t, size_t) const;

std::vector<int32_t> EdfReader::ReadDigital(int signal, size_t from, size_t count) const {
  const size_t width = m_header.BytesPerSample();
  return std::move(
      Place<int32_t>({signal}, from, count, 0, [width](const EdfSignal &, const unsigned char *b) {
        return Digital(b, width);
      })[0]);
}

int EdfReader::FindSignal(const std::string &label, const std::string &type) const {
  for (int s = 0; s < Signals(); ++s) {
    const std::string &name = Label(s);
    if (label.empty() ? name.rfind(type, 0) == 0 : name == label)
      return s;
  }
  return -1;
}

std::string EdfReader::Labels() const {
  std::string quoted;
  for (int s = 0; s < Signals(); ++s)
    quoted += (s ? ", \"" : "\"") + Label(s) + "\"";
  return quoted.empty() ? "none" : quoted;
}

} // namespace quelvo::edf
