#include "DiscontinuousEdf.h"

#include "Scoring.h"

#include <algorithm>
#include <charconv>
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
constexpr size_t MAX_SIGNALS = 4096;
constexpr size_t MAX_RECORD_BYTES = 64 << 20;

std::string Field(const std::string &header, size_t at, size_t width) {
  std::string field = header.substr(at, width);
  field.erase(field.find_last_not_of(' ') + 1);
  field.erase(0, field.find_first_not_of(' '));
  return field;
}

// A number the whole field holds, in the C locale whatever the program's.
std::optional<double> Number(const std::string &text) {
  double value = 0;
  const char *begin = text.data(), *end = text.data() + text.size();
  if (begin != end && *begin == '+')
    ++begin;
  const auto [at, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || at != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

struct Tal {
  double onset = 0;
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
    if (end == std::string::npos)
      end = bytes.size();
    const std::string tal = bytes.substr(at, end - at);
    at = end + 1;
    const size_t stamp = tal.find('\x14');
    if (stamp == std::string::npos || (tal[0] != '+' && tal[0] != '-'))
      throw SleepError(where + ": an annotation list without its onset");
    const std::string time = tal.substr(0, stamp);
    const size_t split = time.find('\x15');
    const auto onset = Number(time.substr(0, split));
    const auto duration =
        split == std::string::npos ? std::optional<double>(-1) : Number(time.substr(split + 1));
    if (!onset || !duration)
      throw SleepError(where + ": an annotation's onset or duration is no number");
    Tal parsed{*onset, *duration, {}};
    size_t text = stamp + 1;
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
  std::string header(197, '\0');
  in.read(header.data(), 197);
  return in.gcount() == 197 &&
         (header.compare(192, 5, "EDF+D") == 0 || header.compare(192, 5, "BDF+D") == 0);
}

DiscontinuousEdf::DiscontinuousEdf(const std::string &path) : m_path(path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw SleepError(path + ": cannot be opened (no such file, or no permission)");
  std::string header(256, '\0');
  in.read(header.data(), 256);
  if (in.gcount() != 256)
    throw SleepError(path + ": not an EDF or BDF file (shorter than an EDF header)");
  m_bdf = header[0] == '\xff';
  const auto count = Number(Field(header, 252, 4));
  const auto headerBytes = Number(Field(header, 184, 8));
  const auto recordSeconds = Number(Field(header, 244, 8));
  if (!count || *count < 1 || *count > MAX_SIGNALS || !headerBytes ||
      *headerBytes != 256 * (*count + 1) || !recordSeconds || !(*recordSeconds > 0))
    throw SleepError(path + ": a broken EDF header (its size, signals or record duration)");
  m_recordSeconds = *recordSeconds;
  m_headerBytes = static_cast<size_t>(*headerBytes);
  const auto ns = static_cast<size_t>(*count);
  header.resize(m_headerBytes);
  in.read(header.data() + 256, static_cast<std::streamsize>(m_headerBytes - 256));
  if (static_cast<size_t>(in.gcount()) != m_headerBytes - 256)
    throw SleepError(path + ": truncated within its header");

  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  const std::string date = Field(header, 168, 8), clock = Field(header, 176, 8);
  if (std::sscanf(date.c_str(), "%2d.%2d.%2d", &day, &month, &year) != 3 ||
      std::sscanf(clock.c_str(), "%2d.%2d.%2d", &hour, &minute, &second) != 3)
    throw SleepError(path + ": its start date or time is not dd.mm.yy hh.mm.ss");
  // EDF's clipping date: years 85-99 are 19xx, the rest 20xx.
  m_start = {year >= 85 ? 1900 + year : 2000 + year, month, day, hour, minute, second};

  const std::string annotationLabel = m_bdf ? "BDF Annotations" : "EDF Annotations";
  const size_t bytesPerSample = m_bdf ? 3 : 2;
  int annotationSignal = -1;
  size_t annotationOffset = 0, annotationBytes = 0;
  const auto at = [&](size_t base, size_t width, size_t s) {
    return Field(header, 256 + ns * base + s * width, width);
  };
  for (size_t s = 0; s < ns; ++s) {
    const std::string label = at(0, 16, s);
    const auto perRecord = Number(at(216, 8, s));
    if (!perRecord || *perRecord < 1 || *perRecord != std::floor(*perRecord) ||
        *perRecord * bytesPerSample > MAX_RECORD_BYTES)
      throw SleepError(path + ": signal \"" + label + "\" has no number of samples a record");
    const auto samples = static_cast<size_t>(*perRecord);
    if (label == annotationLabel) {
      if (annotationSignal < 0) {
        annotationSignal = static_cast<int>(s);
        annotationOffset = m_recordBytes;
        annotationBytes = samples * bytesPerSample;
      }
    } else {
      const auto physMin = Number(at(104, 8, s)), physMax = Number(at(112, 8, s));
      const auto digMin = Number(at(120, 8, s)), digMax = Number(at(128, 8, s));
      if (!physMin || !physMax || !digMin || !digMax || *digMax == *digMin || *physMax == *physMin)
        throw SleepError(path + ": signal \"" + label + "\" has no valid range");
      const double gain = (*physMax - *physMin) / (*digMax - *digMin);
      m_signals.push_back({label, samples, m_recordBytes, gain, *physMin - gain * *digMin});
    }
    m_recordBytes += samples * bytesPerSample;
    if (m_recordBytes > MAX_RECORD_BYTES)
      throw SleepError(path + ": its data records are too large");
  }
  if (annotationSignal < 0)
    throw SleepError(path + ": an EDF+D file without its \"" + annotationLabel + "\" signal");

  // Every record's place, from its time-keeping annotation, and the rest.
  in.seekg(0, std::ios::end);
  const auto fileBytes = static_cast<size_t>(in.tellg());
  const size_t records = (fileBytes - m_headerBytes) / m_recordBytes;
  in.seekg(static_cast<std::streamoff>(m_headerBytes));
  std::string record(m_recordBytes, '\0');
  double end = 0; // of the records so far
  for (size_t r = 0; r < records; ++r) {
    in.read(record.data(), static_cast<std::streamsize>(m_recordBytes));
    const std::string where = path + ": record " + std::to_string(r + 1);
    const std::vector<Tal> tals = ReadTals(record.substr(annotationOffset, annotationBytes), where);
    if (tals.empty() || tals[0].texts.empty() || !tals[0].texts[0].empty())
      throw SleepError(where + " does not begin with the time it was recorded");
    const double onset = tals[0].onset;
    if (onset < end - 1e-6 || onset + m_recordSeconds > MAX_DAYS * 86400)
      throw SleepError(where + " begins at " + std::to_string(onset) +
                       " s, before the one before it ends or days after the start");
    if (onset > end + 1e-6)
      m_gaps.emplace_back(end, onset);
    m_onsets.push_back(onset);
    end = onset + m_recordSeconds;
    for (const Tal &tal : tals)
      for (const std::string &text : tal.texts)
        if (!text.empty())
          m_annotations.push_back({tal.onset, tal.duration, text});
  }
  if (m_onsets.empty())
    throw SleepError(path + ": no data records");
  for (int s = 0; s < Signals(); ++s)
    if (std::round(m_onsets.back() * Rate(s)) +
            static_cast<double>(m_signals[static_cast<size_t>(s)].perRecord) >
        MAX_TIMELINE_SAMPLES)
      throw SleepError(path + ": signal \"" + Label(s) + "\" would span more than " +
                       std::to_string(static_cast<long>(MAX_TIMELINE_SAMPLES)) + " samples");
}

int DiscontinuousEdf::FindSignal(const std::string &label, const std::string &type) const {
  std::vector<std::string> labels;
  for (const Signal &s : m_signals)
    labels.push_back(s.label);
  return FindLabel(labels, label, type);
}

std::string DiscontinuousEdf::Labels() const {
  std::vector<std::string> labels;
  for (const Signal &s : m_signals)
    labels.push_back(s.label);
  return QuotedLabels(labels);
}

double DiscontinuousEdf::Rate(int signal) const {
  return static_cast<double>(m_signals[static_cast<size_t>(signal)].perRecord) / m_recordSeconds;
}

std::vector<float> DiscontinuousEdf::ReadSignal(int signal) const {
  const Signal &s = m_signals[static_cast<size_t>(signal)];
  const double rate = Rate(signal);
  const auto place = [&](double onset) { return static_cast<size_t>(std::llround(onset * rate)); };
  std::vector<float> samples(place(m_onsets.back()) + s.perRecord,
                             std::numeric_limits<float>::quiet_NaN());
  std::ifstream in(m_path, std::ios::binary);
  const size_t bytesPerSample = m_bdf ? 3 : 2;
  std::string bytes(s.perRecord * bytesPerSample, '\0');
  for (size_t r = 0; r < m_onsets.size(); ++r) {
    in.seekg(static_cast<std::streamoff>(m_headerBytes + r * m_recordBytes + s.offset));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<size_t>(in.gcount()) != bytes.size())
      throw SleepError(m_path + ": signal \"" + s.label + "\" cannot be read");
    // Records may overlap by a rounding of their onsets: the later one wins.
    float *out = samples.data() + place(m_onsets[r]);
    for (size_t i = 0; i < s.perRecord; ++i) {
      const auto *b = reinterpret_cast<const unsigned char *>(bytes.data() + i * bytesPerSample);
      int32_t digital = b[0] | (b[1] << 8);
      if (m_bdf)
        digital = static_cast<int32_t>(static_cast<uint32_t>(digital | (b[2] << 16)) << 8) >> 8;
      else
        digital = static_cast<int16_t>(digital);
      out[i] = static_cast<float>(s.physicalAtZero + s.gain * digital);
    }
  }
  return samples;
}

} // namespace quelvo::sleep
