/*
 * Turns the fixed-width text header of an EDF or BDF file into byte offsets and scale factors,
 * then uses them to seek straight to records and decode them. Read fills a layout in file order,
 * because a signal's offset is the sum of the sizes before it. ReadSamples and ReadBytes compute
 * positions from that layout and work on a stream the caller passes in, so the layout keeps no
 * file open. Errors in the file are thrown as SleepError with the path in front.
 */
#include "EdfLayout.h"

#include "Scoring.h"
#include "Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace quelvo::sleep {
namespace {

constexpr size_t MAX_SIGNALS = 4096;
constexpr size_t MAX_RECORD_BYTES = 64 << 20;
constexpr double MAX_RATE_HZ = 1e6;
// Records read at once: a few MB.
constexpr size_t BLOCK_BYTES = 4 << 20;

// An all-blank field comes out empty: find_last_not_of gives npos, npos + 1 wraps to 0, and the
// first erase removes everything.
std::string Field(const std::string &header, size_t at, size_t width) {
  std::string field = header.substr(at, width);
  field.erase(field.find_last_not_of(' ') + 1);
  field.erase(0, field.find_first_not_of(' '));
  return field;
}

} // namespace

// from_chars ignores the locale but takes no leading plus, so that is skipped first. Stopping
// short of the end rejects "12 uV", an empty text fails by itself, and "inf" or "nan" parse but
// fall to the isfinite test.
std::optional<double> EdfNumber(const std::string &text) {
  double value = 0;
  const char *begin = text.data(), *end = text.data() + text.size();
  if (begin != end && *begin == '+')
    ++begin;
  const auto [at, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || at != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

EdfLayout EdfLayout::Read(const std::string &path) {
  EdfLayout layout;
  layout.path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw SleepError(path + ": cannot be opened (no such file, or no permission)");
  std::string header(256, '\0');
  in.read(header.data(), 256);
  if (in.gcount() != 256)
    throw SleepError(path + ": not an EDF or BDF file (shorter than an EDF header)");
  // BDF starts with the byte 0xFF where EDF has the digit 0.
  layout.bdf = header[0] == '\xff';
  const auto count = EdfNumber(Field(header, 252, 4));
  const auto headerBytes = EdfNumber(Field(header, 184, 8));
  const auto recordSeconds = EdfNumber(Field(header, 244, 8));
  // The header is 256 bytes plus 256 a signal, so two signals must give 768. With the limit on
  // signals this also bounds the resize below.
  if (!count || *count < 1 || *count > MAX_SIGNALS || !headerBytes ||
      *headerBytes != 256 * (*count + 1) || !recordSeconds || !(*recordSeconds > 0))
    throw SleepError(path + ": a broken EDF header (its size, signals or record duration)");
  layout.recordSeconds = *recordSeconds;
  layout.headerBytes = static_cast<size_t>(*headerBytes);
  layout.startDate = Field(header, 168, 8);
  layout.startTime = Field(header, 176, 8);
  const auto ns = static_cast<size_t>(*count);
  // The prefix matches the continuous and the discontinuous variant alike.
  const bool plus = header.compare(192, 4, layout.bdf ? "BDF+" : "EDF+") == 0;
  header.resize(layout.headerBytes);
  in.read(header.data() + 256, static_cast<std::streamsize>(layout.headerBytes - 256));
  if (static_cast<size_t>(in.gcount()) != layout.headerBytes - 256)
    throw SleepError(path + ": truncated within its header");

  const std::string annotationLabel = layout.bdf ? "BDF Annotations" : "EDF Annotations";
  // This part of the header is ordered by field, not by signal: all labels, then all of the next
  // field, and so on. `base` is the summed width of the fields before. With two signals, the
  // samples a record (base 216, width 8) of signal 1 stand at 256 + 2 * 216 + 8 = 696.
  const auto at = [&](size_t base, size_t width, size_t s) {
    return Field(header, 256 + ns * base + s * width, width);
  };
  for (size_t s = 0; s < ns; ++s) {
    Signal signal;
    signal.label = at(0, 16, s);
    // Only EDF+ and BDF+ have annotation signals (as EDFlib reads them).
    signal.annotations = plus && signal.label == annotationLabel;
    const auto perRecord = EdfNumber(at(216, 8, s));
    // Compared as doubles, before the cast to size_t, so that a huge number is refused instead of
    // overflowing the conversion.
    if (!perRecord || *perRecord < 1 || *perRecord != std::floor(*perRecord) ||
        *perRecord * static_cast<double>(layout.BytesPerSample()) > MAX_RECORD_BYTES)
      throw SleepError(path + ": signal \"" + signal.label +
                       "\" has no number of samples a record");
    signal.perRecord = static_cast<size_t>(*perRecord);
    // recordBytes is still the size of the signals before this one. EDF signals of 256 and 100
    // samples get offsets 0 and 512, and the record ends up 712 bytes long.
    signal.offset = layout.recordBytes;
    if (!signal.annotations) {
      const auto physMin = EdfNumber(at(104, 8, s)), physMax = EdfNumber(at(112, 8, s));
      const auto digMin = EdfNumber(at(120, 8, s)), digMax = EdfNumber(at(128, 8, s));
      if (!physMin || !physMax || !digMin || !digMax || *digMax == *digMin || *physMax == *physMin)
        throw SleepError(path + ": signal \"" + signal.label + "\" has no valid range");
      // Physical 0 to 1000 over digital -1000 to 1000 gives a bit value of 0.5 and an offset of
      // 1000 / 0.5 - 1000 = 1000, so digital 0 reads as 0.5 * 1000 = 500. The range check above
      // keeps both divisions from dividing by zero.
      signal.bitValue = (*physMax - *physMin) / (*digMax - *digMin);
      signal.digitalOffset = *physMax / signal.bitValue - *digMax;
      signal.dimension = at(96, 8, s);
      const auto microvolts = MicrovoltsPer(signal.dimension);
      signal.voltage = microvolts.has_value();
      // Scaled only now, since the offset is in digital steps and had to be computed with the bit
      // value in the file's own unit.
      signal.bitValue *= microvolts.value_or(1);
    }
    // A record duration near zero (or a file's absurd one) gives a rate no
    // amplifier has and sample counts beyond any memory.
    const double rate = static_cast<double>(signal.perRecord) / layout.recordSeconds;
    if (!signal.annotations && !(rate <= MAX_RATE_HZ))
      throw SleepError(path + ": signal \"" + signal.label + "\" would have " +
                       std::to_string(signal.perRecord) + " samples in " + Field(header, 244, 8) +
                       " s (the record duration): no sampling rate a recording has");
    layout.recordBytes += signal.perRecord * layout.BytesPerSample();
    if (layout.recordBytes > MAX_RECORD_BYTES)
      throw SleepError(path + ": its data records are too large");
    layout.signals.push_back(std::move(signal));
  }
  in.seekg(0, std::ios::end);
  const auto fileBytes = static_cast<size_t>(in.tellg());
  // The integer division drops a last record that was cut off. recordBytes is not zero here, as
  // there is at least one signal with at least one sample.
  layout.records = fileBytes > layout.headerBytes
                       ? static_cast<long>((fileBytes - layout.headerBytes) / layout.recordBytes)
                       : 0;
  return layout;
}

// The values are raw indices, as ReadSamples and ReadBytes take them.
std::vector<size_t> EdfLayout::DataSignals() const {
  std::vector<size_t> data;
  for (size_t s = 0; s < signals.size(); ++s)
    if (!signals[s].annotations)
      data.push_back(s);
  return data;
}

std::optional<double> MicrovoltsPer(std::string dimension) {
  dimension = Trim(dimension, " ");
  if (dimension.empty())
    return 1;
  // The prefix, then "V" or "v".
  const char last = dimension.back();
  if (last != 'V' && last != 'v')
    return std::nullopt;
  const std::string prefix = dimension.substr(0, dimension.size() - 1);
  if (prefix.empty())
    return 1e6;
  // The escapes are the micro sign in UTF-8, the same in Latin-1, and the Greek letter mu in
  // UTF-8, which looks alike.
  if (prefix == "u" || prefix == "U" || prefix == "\xc2\xb5" || prefix == "\xb5" ||
      prefix == "\xce\xbc")
    return 1;
  if (prefix == "m" || prefix == "M") // a megavolt is no biosignal: "MV" is a millivolt
    return 1e3;
  if (prefix == "n" || prefix == "N")
    return 1e-3;
  return std::nullopt;
}

// Reads whole records with all their signals and picks this signal's bytes out of each. When a
// later block fails, the samples of the earlier ones are already in `out`.
template <class T>
void EdfLayout::ReadSamples(std::ifstream &in, size_t raw, long first, long count, T *out) const {
  const Signal &s = signals[raw];
  if (!s.voltage)
    throw SleepError(path + ": signal \"" + s.label + "\" is in \"" + s.dimension +
                     "\", which is no voltage: it cannot be read as EEG or EMG");
  const size_t width = BytesPerSample();
  // A record may be larger than a block; without the minimum of one, the loop below would then
  // never advance.
  const long perBlock = std::max(1L, static_cast<long>(BLOCK_BYTES / recordBytes));
  std::vector<unsigned char> block;
  for (long r = first; r < first + count; r += perBlock) {
    const long n = std::min(perBlock, first + count - r);
    block.resize(static_cast<size_t>(n) * recordBytes);
    // A short read leaves the stream in a failed state, in which the seek would fail too, so a
    // caller can go on with the same stream.
    in.clear();
    in.seekg(static_cast<std::streamoff>(headerBytes + static_cast<size_t>(r) * recordBytes));
    in.read(reinterpret_cast<char *>(block.data()), static_cast<std::streamsize>(block.size()));
    if (static_cast<size_t>(in.gcount()) != block.size())
      throw SleepError(path + ": signal \"" + s.label + "\" ends before record " +
                       std::to_string(r + n));
    for (long k = 0; k < n; ++k) {
      const unsigned char *b = block.data() + static_cast<size_t>(k) * recordBytes + s.offset;
      for (size_t i = 0; i < s.perRecord; ++i, b += width) {
        // Samples are little-endian two's complement. The three bytes of BDF are moved to the top
        // of 32 bits and shifted back, which spreads the sign: ff ff ff becomes 0xffffff00, then
        // -1.
        int32_t digital = b[0] | (b[1] << 8);
        if (width == 3)
          digital = static_cast<int32_t>(static_cast<uint32_t>(digital | (b[2] << 16)) << 8) >> 8;
        else
          digital = static_cast<int16_t>(digital);
        *out++ = static_cast<T>(s.bitValue * (s.digitalOffset + digital));
      }
    }
  }
}
// The template's body is in this file, so other files can link only the types instantiated here.
template void EdfLayout::ReadSamples<float>(std::ifstream &, size_t, long, long, float *) const;
template void EdfLayout::ReadSamples<double>(std::ifstream &, size_t, long, long, double *) const;

// Nothing is decoded or scaled, which suits annotation signals, whose bytes are text. `record`
// counts from 0, the message from 1.
std::string EdfLayout::ReadBytes(std::ifstream &in, size_t raw, long record) const {
  const Signal &s = signals[raw];
  std::string bytes(s.perRecord * BytesPerSample(), '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(headerBytes + static_cast<size_t>(record) * recordBytes +
                                       s.offset));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<size_t>(in.gcount()) != bytes.size())
    throw SleepError(path + ": record " + std::to_string(record + 1) + " cannot be read");
  return bytes;
}

} // namespace quelvo::sleep
