/*
 * Turns header texts, raw samples and annotations into the exact bytes of an EDF+ or BDF+ file,
 * without touching a disk. A caller runs CheckHeaderText first, because BuildHeader throws on a
 * text that is too long. For each second it then encodes annotations with EncodeTal, measures them
 * against RecordTalRoom and passes them with the samples to EncodeRecord. Header and records must
 * agree on signal order, sample counts and sizes, which is why both draw on the same constants and
 * size functions.
 */
#include "EdfFormat.h"

#include "Utf8Text.h"

#include <cstdio>
#include <stdexcept>

namespace quelvo::recording {
namespace {

constexpr int SIGNALS = 3; // EEG, EMG, annotations
constexpr size_t FIELD_80 = 80;
constexpr size_t LABEL_WIDTH = 16;
// 256 samples of 2 bytes give 512 bytes and 171 of 3 give 513, so both formats have nearly the
// same room for annotations.
constexpr size_t EDF_ANNOTATION_SAMPLES = 256;
constexpr size_t BDF_ANNOTATION_SAMPLES = 171;
constexpr const char *MONTHS[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// A header field: left-aligned, padded with spaces.
void Field(std::string &header, const std::string &text, size_t width) {
  // Throws instead of cutting the text, since a field of the wrong width would shift everything
  // after it.
  if (text.size() > width)
    throw std::length_error("EDF header field too long: " + text);
  header += text;
  header.append(width - text.size(), ' ');
}

// A subfield: spaces become '_', and an unknown one is "X".
std::string Subfield(const std::string &text) {
  // Spaces separate the subfields, so one inside a name would push the later subfields out of
  // place: "Anna Maria" is written as "Anna_Maria".
  if (text.empty())
    return "X";
  std::string field = text;
  for (char &c : field)
    if (c == ' ')
      c = '_';
  return field;
}

// YYYY-MM-DD as the subfield's dd-MMM-yyyy; empty when it names no real date.
std::string BirthdateSubfield(const std::string &iso) {
  int year = 0, month = 0, day = 0;
  char tail = 0;
  if (iso.size() != 10 ||
      std::sscanf(iso.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 || year < 1800 ||
      month < 1 || month > 12 || day < 1)
    return {};
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  const std::tm asked = tm;
#ifdef _WIN32
  _mkgmtime(&tm);
#else
  // timegm normalises the date in place, so an impossible day rolls over: 2023-02-30 comes back as
  // 2 March and fails the comparison below, while 2024-02-29 comes back unchanged.
  timegm(&tm);
#endif
  if (tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon)
    return {};
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%s-%04d", day, MONTHS[month - 1], year);
  return text;
}

std::string PatientField(const HeaderInfo &info) {
  const std::string birthdate = info.texts.patientBirthdate.empty()
                                    ? std::string("X")
                                    : BirthdateSubfield(info.texts.patientBirthdate);
  return Subfield(info.texts.patientCode) + " " + Subfield(info.texts.patientSex) + " " +
         birthdate + " " + Subfield(info.texts.patient);
}

std::string RecordingField(const HeaderInfo &info) {
  char date[32];
  // tm counts months from 0 and years from 1900: day 5, month 2, year 124 gives 05-MAR-2024. The
  // cast and the remainder keep the month index inside the table whatever tm holds.
  std::snprintf(date, sizeof date, "%02d-%s-%04d", info.start.tm_mday % 100,
                MONTHS[static_cast<unsigned>(info.start.tm_mon) % 12],
                (info.start.tm_year + 1900) % 10000);
  // Start date, hospital administration code, technician, equipment.
  std::string field = std::string("Startdate ") + date + " X " + Subfield(info.texts.technician) +
                      " " + info.equipment;
  if (!info.texts.recording.empty())
    field.append(" ").append(Subfield(info.texts.recording));
  return field;
}

// The shortest text of at most 8 characters closest to the value.
std::string Number8(double value) {
  // Drops one decimal at a time until the text fits: -1234.567891 needs 12 characters with six
  // decimals and returns as -1234.57 with two.
  for (int precision = 6; precision >= 0; --precision) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", precision, value);
    std::string s = text;
    if (s.find('.') != std::string::npos) {
      // Zeros are stripped only behind a decimal point; without that test 100 would shrink to 1.
      s.erase(s.find_last_not_of('0') + 1);
      if (s.back() == '.')
        s.pop_back();
    }
    if (s.size() <= 8)
      return s;
  }
  throw std::range_error("value does not fit an 8-character field");
}

// Keeps the sign that an onset must carry and at most four decimals: 12.5 gives "+12.5" and 3
// gives "+3".
std::string Seconds(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%+.4f", value);
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.')
    s.pop_back();
  return s;
}

// Low byte first, as both formats store samples: 0x1234 becomes 34 12, with a third byte 00 in
// BDF.
void PutSample(std::string &record, FileKind kind, int value) {
  const auto bits = static_cast<uint32_t>(value);
  record += static_cast<char>(bits & 0xFF);
  record += static_cast<char>((bits >> 8) & 0xFF);
  if (kind == FileKind::Bdf)
    record += static_cast<char>((bits >> 16) & 0xFF);
}

// An annotation list with an onset and an empty text, which tells readers when the record starts.
// The zero byte is appended by count because a string literal would end before it. Second 5 takes
// 5 bytes.
std::string TimeKeeping(long second) {
  return std::string("+").append(std::to_string(second)).append("\x14\x14").append(1, '\0');
}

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
  const std::pair<const char *, const std::string *> texts[] = {
      {"patient code", &info.texts.patientCode}, {"patient name", &info.texts.patient},
      {"technician", &info.texts.technician},    {"recording", &info.texts.recording},
      {"EEG site", &info.texts.eegSite},         {"EMG site", &info.texts.emgSite}};
  // Bytes from 0x80 up are refused whether char is signed or not: 0xE9 is either -23, below 0x20,
  // or 233, above 0x7E.
  for (const auto &[name, text] : texts)
    for (char c : *text)
      if (c < 0x20 || c > 0x7E)
        return std::string("the ") + name +
               " text must be printable ASCII, as the EDF header allows nothing else";
  if (!info.texts.patientSex.empty() && info.texts.patientSex != "F" &&
      info.texts.patientSex != "M")
    return "the patient's sex is F or M";
  if (!info.texts.patientBirthdate.empty() &&
      BirthdateSubfield(info.texts.patientBirthdate).empty())
    return "the birth date '" + info.texts.patientBirthdate +
           "' is not a date of the form YYYY-MM-DD";
  // The label is 16 characters wide and "EEG " or "EMG " takes 4, which leaves 12 for the site.
  for (const auto &[name, site] :
       {std::pair{"EEG", &info.texts.eegSite}, {"EMG", &info.texts.emgSite}})
    if (site->empty() || site->size() > LABEL_WIDTH - 4)
      return std::string("the ") + name + " site takes 1 to " + std::to_string(LABEL_WIDTH - 4) +
             " characters";
  // An empty HeaderInfo gives "X X X X", 7 characters. The four placeholders give way to real
  // texts, so the message offers 80 - 7 + 4 = 77.
  if (PatientField(info).size() > FIELD_80)
    return "the patient texts are too long: together at most " +
           std::to_string(FIELD_80 - PatientField(HeaderInfo{}).size() + 4) +
           " characters (code, sex, birth date and name)";
  // The placeholder X for the technician is not added back here, because its one character pays
  // for the space before the remark.
  if (RecordingField(info).size() > FIELD_80)
    return "the recording texts are too long: the technician and the remark take at most " +
           std::to_string(FIELD_80 - RecordingField(HeaderInfo{}).size() - info.equipment.size()) +
           " characters together";
  return std::nullopt;
}

std::string PhysicalMinimumField(Channel channel) {
  return Number8(RawToMicrovolts(channel, RAW_MIN));
}
std::string PhysicalMaximumField(Channel channel) {
  return Number8(RawToMicrovolts(channel, RAW_MAX));
}

// Has the width that CheckpointFile overwrites in place, padding included, so no digit of an older
// count stays behind. More than 8 digits throw.
std::string RecordCountField(long records) {
  std::string field;
  Field(field, std::to_string(records), RECORD_COUNT_WIDTH);
  return field;
}

std::string SignalLabel(Channel channel, const HeaderInfo &info) {
  return channel == Channel::Eeg ? "EEG " + info.texts.eegSite : "EMG " + info.texts.emgSite;
}

std::string BuildHeader(const HeaderInfo &info, long records) {
  const bool edf = info.kind == FileKind::Edf;
  std::string h;
  h.reserve(HeaderSize());
  // The literal is split because a hex escape takes every hex digit that follows, and the B would
  // become part of it.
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
  // The widths before this field add up to 8 + 80 + 80 + 8 + 8 + 8 + 44 = 236, which is
  // RECORD_COUNT_OFFSET; changing one of them means changing that constant too.
  h += RecordCountField(records);
  Field(h, "1", 8); // seconds per data record
  Field(h, std::to_string(SIGNALS), 4);

  const char *annotations = edf ? "EDF Annotations" : "BDF Annotations";
  const size_t annotationSamples = AnnotationBytes(info.kind) / BytesPerSample(info.kind);
  const std::string annotationMax = edf ? "32767" : "8388607";
  const std::string annotationMin = edf ? "-32768" : "-8388608";
  // From here the header goes field by field, not signal by signal: three labels, then three
  // transducers and so on. Each group keeps the order EEG, EMG, annotations, in which EncodeRecord
  // lays out the data.
  for (const std::string &label :
       {SignalLabel(Channel::Eeg, info), SignalLabel(Channel::Emg, info), std::string(annotations)})
    Field(h, label, LABEL_WIDTH);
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

// An onset of 12.5, a duration of 2 and the text REM give +12.5, 0x15, 2, 0x14, REM, 0x14 and a
// zero byte. The duration loses its plus sign, and a duration of 0 is still written.
std::string EncodeTal(double onset, double duration, const std::string &text) {
  std::string tal = Seconds(onset);
  if (duration >= 0)
    tal.append("\x15").append(Seconds(duration), 1);
  tal += '\x14';
  // EDF+ texts are UTF-8; the separators and other control bytes cannot be
  // text.
  for (char c : ValidUtf8(text))
    tal += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  tal += '\x14';
  tal += '\0';
  return tal;
}

// The room shrinks as the second gains digits: an EDF record has 512 - 5 = 507 bytes left at
// second 5 and 512 - 9 = 503 at second 10000.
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
  // The time stamp counts towards the limit too. Cutting the lists to fit would leave one without
  // its end mark.
  if (record.size() - annotationsAt > AnnotationBytes(kind))
    throw std::length_error("annotations do not fit the data record");
  // Zero bytes fill the unused annotation room, so that records keep one size and their offsets in
  // the file can be computed.
  record.resize(RecordSize(kind), '\0');
  return record;
}

} // namespace quelvo::recording
