#include "EdfFormat.h"

#include <cstdio>
#include <stdexcept>

namespace quelvo::recording {
namespace {

constexpr int SIGNALS = 3; // EEG, EMG, annotations
constexpr size_t FIELD_80 = 80;
constexpr size_t EDF_ANNOTATION_SAMPLES = 256;
constexpr size_t BDF_ANNOTATION_SAMPLES = 171;
constexpr const char *MONTHS[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// A header field: left-aligned, padded with spaces.
void Field(std::string &header, const std::string &text, size_t width) {
  if (text.size() > width)
    throw std::length_error("EDF header field too long: " + text);
  header += text;
  header.append(width - text.size(), ' ');
}

std::string Underscored(std::string text) {
  for (char &c : text)
    if (c == ' ')
      c = '_';
  return text;
}

std::string PatientField(const HeaderInfo &info) {
  // Code, sex and birth date are unknown; the caller's text is the name.
  return "X X X " + (info.patient.empty() ? std::string("X") : Underscored(info.patient));
}

std::string RecordingField(const HeaderInfo &info) {
  char date[32];
  std::snprintf(date, sizeof date, "%02d-%s-%04d", info.start.tm_mday % 100,
                MONTHS[static_cast<unsigned>(info.start.tm_mon) % 12],
                (info.start.tm_year + 1900) % 10000);
  std::string field = std::string("Startdate ") + date + " X X " + info.equipment;
  if (!info.recording.empty())
    field += " " + Underscored(info.recording);
  return field;
}

// The shortest text of at most 8 characters closest to the value.
std::string Number8(double value) {
  for (int precision = 6; precision >= 0; --precision) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", precision, value);
    std::string s = text;
    if (s.find('.') != std::string::npos) {
      s.erase(s.find_last_not_of('0') + 1);
      if (s.back() == '.')
        s.pop_back();
    }
    if (s.size() <= 8)
      return s;
  }
  throw std::range_error("value does not fit an 8-character field");
}

std::string Seconds(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%+.4f", value);
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.')
    s.pop_back();
  return s;
}

void PutSample(std::string &record, FileKind kind, int value) {
  const auto bits = static_cast<uint32_t>(value);
  record += static_cast<char>(bits & 0xFF);
  record += static_cast<char>((bits >> 8) & 0xFF);
  if (kind == FileKind::Bdf)
    record += static_cast<char>((bits >> 16) & 0xFF);
}

std::string TimeKeeping(long second) { return "+" + std::to_string(second) + "\x14\x14" + '\0'; }

} // namespace

size_t BytesPerSample(FileKind kind) { return kind == FileKind::Edf ? 2 : 3; }
size_t HeaderSize() { return size_t{256} * (SIGNALS + 1); }
size_t AnnotationBytes(FileKind kind) {
  return BytesPerSample(kind) *
         (kind == FileKind::Edf ? EDF_ANNOTATION_SAMPLES : BDF_ANNOTATION_SAMPLES);
}
size_t RecordSize(FileKind kind) {
  return size_t{2} * SAMPLES_PER_FRAME * BytesPerSample(kind) + AnnotationBytes(kind);
}

std::optional<std::string> CheckHeaderText(const HeaderInfo &info) {
  const std::pair<const char *, const std::string *> texts[] = {{"patient", &info.patient},
                                                                {"recording", &info.recording}};
  for (const auto &[name, text] : texts)
    for (char c : *text)
      if (c < 0x20 || c > 0x7E)
        return std::string("the ") + name +
               " text must be printable ASCII, as the EDF header allows nothing else";
  if (PatientField(info).size() > FIELD_80)
    return "the patient text is too long: at most " + std::to_string(FIELD_80 - 6) + " characters";
  if (RecordingField(info).size() > FIELD_80)
    return "the recording text is too long: at most " +
           std::to_string(FIELD_80 - RecordingField(HeaderInfo{}).size() - info.equipment.size() -
                          1) +
           " characters";
  return std::nullopt;
}

std::string PhysicalMinimumField(Channel channel) {
  return Number8(RawToMicrovolts(channel, RAW_MIN));
}
std::string PhysicalMaximumField(Channel channel) {
  return Number8(RawToMicrovolts(channel, RAW_MAX));
}

std::string RecordCountField(long records) {
  std::string field;
  Field(field, std::to_string(records), RECORD_COUNT_WIDTH);
  return field;
}

std::string BuildHeader(const HeaderInfo &info, long records) {
  const bool edf = info.kind == FileKind::Edf;
  std::string h;
  h.reserve(HeaderSize());
  Field(h,
        edf ? "0"
            : "\xFF"
              "BIOSEMI",
        8);
  Field(h, PatientField(info), FIELD_80);
  Field(h, RecordingField(info), FIELD_80);
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", info.start.tm_mday % 100,
                (info.start.tm_mon + 1) % 100, (info.start.tm_year + 1900) % 100);
  Field(h, text, 8);
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", info.start.tm_hour % 100,
                info.start.tm_min % 100, info.start.tm_sec % 100);
  Field(h, text, 8);
  Field(h, std::to_string(HeaderSize()), 8);
  Field(h, edf ? "EDF+C" : "BDF+C", 44);
  h += RecordCountField(records);
  Field(h, "1", 8); // seconds per data record
  Field(h, std::to_string(SIGNALS), 4);

  const char *annotations = edf ? "EDF Annotations" : "BDF Annotations";
  const size_t annotationSamples = AnnotationBytes(info.kind) / BytesPerSample(info.kind);
  const std::string annotationMax = edf ? "32767" : "8388607";
  const std::string annotationMin = edf ? "-32768" : "-8388608";
  for (const char *label : {"EEG", "EMG", annotations})
    Field(h, label, 16);
  for (int i = 0; i < SIGNALS; ++i)
    Field(h, "", 80); // transducer
  for (const char *dimension : {"uV", "uV", ""})
    Field(h, dimension, 8);
  for (const std::string &v :
       {PhysicalMinimumField(Channel::Eeg), PhysicalMinimumField(Channel::Emg), std::string("-1")})
    Field(h, v, 8);
  for (const std::string &v :
       {PhysicalMaximumField(Channel::Eeg), PhysicalMaximumField(Channel::Emg), std::string("1")})
    Field(h, v, 8);
  for (const std::string &v : {std::to_string(RAW_MIN), std::to_string(RAW_MIN), annotationMin})
    Field(h, v, 8);
  for (const std::string &v : {std::to_string(RAW_MAX), std::to_string(RAW_MAX), annotationMax})
    Field(h, v, 8);
  for (int i = 0; i < SIGNALS; ++i)
    Field(h, "", 80); // prefiltering
  for (const std::string &v : {std::to_string(SAMPLES_PER_FRAME), std::to_string(SAMPLES_PER_FRAME),
                               std::to_string(annotationSamples)})
    Field(h, v, 8);
  for (int i = 0; i < SIGNALS; ++i)
    Field(h, "", 32);
  return h;
}

std::string EncodeTal(double onset, double duration, const std::string &text) {
  std::string tal = Seconds(onset);
  if (duration >= 0)
    tal += "\x15" + Seconds(duration).substr(1);
  tal += '\x14';
  for (char c : text) // the separators and other control bytes cannot be text
    tal += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  tal += '\x14';
  tal += '\0';
  return tal;
}

size_t RecordTalRoom(FileKind kind, long second) {
  return AnnotationBytes(kind) - TimeKeeping(second).size();
}

std::string EncodeRecord(FileKind kind, const RecordSamples &samples, long second,
                         const std::vector<std::string> &tals) {
  std::string record;
  record.reserve(RecordSize(kind));
  for (uint16_t raw : samples.eeg)
    PutSample(record, kind, raw);
  for (uint16_t raw : samples.emg)
    PutSample(record, kind, raw);
  const size_t annotationsAt = record.size();
  record += TimeKeeping(second);
  for (const std::string &tal : tals)
    record += tal;
  if (record.size() - annotationsAt > AnnotationBytes(kind))
    throw std::length_error("annotations do not fit the data record");
  record.resize(RecordSize(kind), '\0');
  return record;
}

} // namespace quelvo::recording
