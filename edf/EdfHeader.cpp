/*
 * Parses and checks the header of an EDF or BDF file and derives what is needed to find and scale
 * its samples. Read takes the fixed 256 bytes first, since the signal count in them decides how
 * much more to read, then walks the signal fields with a Fields cursor and lastly compares the
 * record count with the file's size. Whatever fails a check is thrown as an EdfError, so a
 * returned header has passed them all. The order of the field reads is the file's layout and
 * cannot be changed.
 */
#include "EdfHeader.h"

#include "EdfError.h"

#include <charconv>
#include <cmath>

namespace quelvo::edf {
namespace {

// Bounds the header too: 4096 signals make it 4097 * 256 bytes, about 1 MB.
constexpr size_t MAX_SIGNALS = 4096;
constexpr size_t MAX_RECORD_BYTES = 64 << 20;
// The fastest rate whose samples on a time line of 14 days, the longest the
// reader lays out, are still counted exactly in a double (2^53); faster is
// no rate a sample's place can be held at, whatever the amplifier.
constexpr double MAX_RATE_HZ = 9007199254740992.0 / (14 * 86400);

std::string Trimmed(const std::string &text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The header's fields in file order, each named for the refusal that needs
// it.
class Fields {
public:
  // Only references are kept, so both strings must outlive this object; the header may still grow
  // in the meantime.
  Fields(const std::string &path, const std::string &header) : m_path(path), m_header(header) {}

  std::string Text(size_t width) {
    std::string field = Trimmed(m_header.substr(m_at, width));
    // The cursor moves by the full width, however short the trimmed text is.
    m_at += width;
    return field;
  }
  double Number(size_t width, const std::string &what) {
    const std::string field = Text(width);
    const auto value = EdfNumber(field);
    if (!value)
      throw Refusal(what, field, field.empty() ? "empty" : "no finite number");
    return *value;
  }
  // Returns the error instead of throwing it, so that the throw stands at the caller.
  EdfError Refusal(const std::string &what, const std::string &field,
                   const std::string &why) const {
    return EdfError(m_path + ": the header's " + what + " reads \"" + field + "\": " + why);
  }
  void Seek(size_t at) { m_at = at; }

private:
  const std::string &m_path;
  const std::string &m_header;
  size_t m_at = 0;
};

bool WholeNumber(double value) { return value == std::floor(value); }

} // namespace

std::optional<double> EdfNumber(const std::string &text) {
  double value = 0;
  const char *begin = text.data(), *end = text.data() + text.size();
  // std::from_chars takes no leading plus sign, which header fields and annotation onsets may
  // have.
  if (begin != end && *begin == '+')
    ++begin;
  const auto [at, error] = std::from_chars(begin, end, value);
  // Trailing characters, as in "12abc", are refused, and so are "inf" and "nan", which
  // std::from_chars itself accepts.
  if (error != std::errc() || at != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<double> MicrovoltsPer(std::string dimension) {
  dimension = Trimmed(dimension);
  if (dimension.empty())
    return 1;
  // The prefix, then "V" or "v".
  const char last = dimension.back();
  if (last != 'V' && last != 'v')
    return std::nullopt;
  const std::string prefix = dimension.substr(0, dimension.size() - 1);
  if (prefix.empty())
    return 1e6;
  // The byte strings are the micro sign in UTF-8, the same in Latin-1, and the Greek letter mu in
  // UTF-8.
  if (prefix == "u" || prefix == "U" || prefix == "\xc2\xb5" || prefix == "\xb5" ||
      prefix == "\xce\xbc")
    return 1;
  if (prefix == "m" || prefix == "M") // a megavolt is no biosignal: "MV" is a millivolt
    return 1e3;
  if (prefix == "n" || prefix == "N")
    return 1e-3;
  return std::nullopt;
}

EdfHeader EdfHeader::Read(const std::string &path, std::istream &in) {
  EdfHeader h;
  h.path = path;
  std::string header(256, '\0');
  in.read(header.data(), 256);
  if (in.gcount() != 256)
    throw EdfError(path + ": not an EDF or BDF file (shorter than an EDF header)");
  // The literal is split after the first byte because the B would otherwise be read as another hex
  // digit.
  h.bdf = header.compare(0, 8,
                         "\xff"
                         "BIOSEMI") == 0;
  if (!h.bdf && Trimmed(header.substr(0, 8)) != "0")
    throw EdfError(path + ": not an EDF or BDF file (its first bytes are no EDF version)");
  Fields f(path, header);
  f.Seek(8);
  h.patient = f.Text(80);
  h.recording = f.Text(80);
  h.startDate = f.Text(8);
  h.startTime = f.Text(8);
  const double headerBytes = f.Number(8, "header size");
  const std::string reserved = f.Text(44);
  const std::string plus = h.bdf ? "BDF+" : "EDF+";
  h.plus = reserved.compare(0, 4, plus) == 0;
  h.discontinuous = reserved.compare(0, 5, plus + "D") == 0;
  const double records = f.Number(8, "record count");
  h.recordSeconds = f.Number(8, "record duration");
  // Fetched separately for the error message, as Number returns only the value.
  const std::string countField = Trimmed(header.substr(252, 4));
  const double count = f.Number(4, "number of signals");
  if (count < 1 || count > MAX_SIGNALS || !WholeNumber(count))
    throw f.Refusal("number of signals", countField, "no whole number from 1 to 4096");
  const auto ns = static_cast<size_t>(count);
  // Two signals need exactly 768 bytes. The signal fields below are found by this layout, so any
  // other size is refused.
  if (headerBytes != 256.0 * static_cast<double>(ns + 1))
    throw EdfError(path + ": a broken EDF header (its size, " + Trimmed(header.substr(184, 8)) +
                   " bytes, is not 256 bytes and 256 for each of its " + std::to_string(ns) +
                   " signals)");
  if (records < -1 || !WholeNumber(records))
    throw f.Refusal("record count", Trimmed(header.substr(236, 8)),
                    "no whole number of records (or -1 while being written)");
  // Files of annotations alone (scorings) may give their records no duration.
  if (!(h.recordSeconds >= 0))
    throw f.Refusal("record duration", Trimmed(header.substr(244, 8)),
                    "no duration of a record in seconds");
  h.headerBytes = static_cast<size_t>(headerBytes);
  // The cursor refers to this same string, so it sees the added bytes. They must be there before
  // any signal field is read.
  header.resize(h.headerBytes);
  in.read(header.data() + 256, static_cast<std::streamsize>(h.headerBytes - 256));
  if (static_cast<size_t>(in.gcount()) != h.headerBytes - 256)
    throw EdfError(path + ": truncated within its header");

  // Signal fields are stored by kind: all labels, then all transducers, and so on. Each helper
  // therefore reads one field for all signals, and the labels come first so that later errors can
  // name the signal.
  h.signals.resize(ns);
  const auto texts = [&](size_t width, std::string EdfSignal::*field) {
    for (EdfSignal &s : h.signals)
      s.*field = f.Text(width);
  };
  const auto numbers = [&](const std::string &what, double EdfSignal::*field) {
    for (EdfSignal &s : h.signals)
      s.*field = f.Number(8, what + " of signal \"" + s.label + "\"");
  };
  texts(16, &EdfSignal::label);
  texts(80, &EdfSignal::transducer);
  texts(8, &EdfSignal::dimension);
  numbers("physical minimum", &EdfSignal::physicalMin);
  numbers("physical maximum", &EdfSignal::physicalMax);
  numbers("digital minimum", &EdfSignal::digitalMin);
  numbers("digital maximum", &EdfSignal::digitalMax);
  texts(80, &EdfSignal::prefilter);
  const std::string annotationLabel = h.bdf ? "BDF Annotations" : "EDF Annotations";
  for (EdfSignal &s : h.signals) {
    const std::string what = "samples per record of signal \"" + s.label + "\"";
    // The counts start after 216 bytes per signal: 16 + 80 + 8, four numbers of 8, and 80. The
    // text is read again here only for the messages.
    const std::string field =
        Trimmed(header.substr(256 + ns * 216 + (&s - h.signals.data()) * 8, 8));
    const double perRecord = f.Number(8, what);
    // Checked before the conversion to an integer, so a huge count can neither overflow it nor the
    // sum of bytes below.
    if (perRecord < 1 || !WholeNumber(perRecord) ||
        perRecord * static_cast<double>(h.BytesPerSample()) > MAX_RECORD_BYTES)
      throw f.Refusal(what, field, "no whole number of samples a record");
    s.perRecord = static_cast<size_t>(perRecord);
    // The sum so far is where this signal's samples begin within a record.
    s.offset = h.recordBytes;
    h.recordBytes += s.perRecord * h.BytesPerSample();
    if (h.recordBytes > MAX_RECORD_BYTES)
      throw EdfError(path + ": its data records are too large (over 64 MB)");
    // Only EDF+ and BDF+ have annotation signals; BDF+ writers use either label.
    s.annotations = h.plus && (s.label == annotationLabel || s.label == "EDF Annotations");
    // Annotation signals still count toward the record's size, but need no scale and no sampling
    // rate.
    if (s.annotations)
      continue;
    // An equal pair would make the scale zero or a division by zero.
    if (s.digitalMax == s.digitalMin || s.physicalMax == s.physicalMin)
      throw EdfError(path + ": signal \"" + s.label +
                     "\" has no valid range (its minimum and maximum are equal)");
    // Physical 0 to 100 over digital -500 to 500 gives a scale of 0.1 and an offset of 1000 - 500
    // = 500, so digital -500 reads as 0. An inverted physical range gives a negative scale and
    // works the same way.
    s.bitValue = (s.physicalMax - s.physicalMin) / (s.digitalMax - s.digitalMin);
    // The offset is in digital steps, so it must be taken while the scale is still in the signal's
    // own unit. The change to microvolts then affects the scale alone.
    s.digitalOffset = s.physicalMax / s.bitValue - s.digitalMax;
    const auto microvolts = MicrovoltsPer(s.dimension);
    s.voltage = microvolts.has_value();
    s.bitValue *= microvolts.value_or(1);
    if (h.recordSeconds == 0)
      throw f.Refusal("record duration", Trimmed(header.substr(244, 8)),
                      "no duration of a record in seconds, in a file with signals");
    // A record duration near zero gives a rate whose samples cannot be
    // placed on a time line.
    if (!(perRecord / h.recordSeconds <= MAX_RATE_HZ)) {
      std::string why = path + ": signal \"" + s.label + "\" would have ";
      why += field + " samples in " + Trimmed(header.substr(244, 8));
      why += " s (the record duration): a sampling rate whose samples cannot be placed";
      throw EdfError(why);
    }
  }
  // Without time stamps there is no telling where the records of a discontinuous file lie.
  if (h.plus && h.AnnotationSignals().empty() && h.discontinuous)
    throw EdfError(path + ": an EDF+D file without its annotation signal");

  in.seekg(0, std::ios::end);
  const auto fileBytes = static_cast<size_t>(in.tellg());
  // Only whole records count: 1000 bytes of data at 300 a record hold 3. The divisor is not zero,
  // as each signal has at least one sample per record.
  const long held = fileBytes > h.headerBytes
                        ? static_cast<long>((fileBytes - h.headerBytes) / h.recordBytes)
                        : 0;
  if (records >= 0 && static_cast<double>(held) < records)
    throw EdfError(path + ": truncated: the header promises " +
                   std::to_string(static_cast<long>(records)) + " data records of " +
                   std::to_string(h.recordBytes) + " bytes, the file holds " +
                   std::to_string(held) + " whole ones");
  // A count of -1 takes what the file holds; otherwise bytes beyond the promised records are
  // ignored.
  h.records = records >= 0 ? static_cast<long>(records) : held;
  return h;
}

// Gives indices into `signals`, not copies, so a data signal's number can differ from its place in
// the file.
std::vector<size_t> EdfHeader::DataSignals() const {
  std::vector<size_t> data;
  for (size_t s = 0; s < signals.size(); ++s)
    if (!signals[s].annotations)
      data.push_back(s);
  return data;
}

std::vector<size_t> EdfHeader::AnnotationSignals() const {
  std::vector<size_t> found;
  for (size_t s = 0; s < signals.size(); ++s)
    if (signals[s].annotations)
      found.push_back(s);
  return found;
}

} // namespace quelvo::edf
