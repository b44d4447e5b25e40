#pragma once

// The bytes of an EDF+ or BDF+ file: the header, the data records with their
// two signals, and the annotation signal's time-stamped annotation lists.
#include "SampleCoding.h"

#include <array>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace quelvo::recording {

enum class FileKind { Edf, Bdf };

// The default sites of the signal labels: EDF+ labels are the signal type, a
// space and the site, so that readers tell EEG from EMG.
inline constexpr const char *DEFAULT_EEG_SITE = "Ch1";
inline constexpr const char *DEFAULT_EMG_SITE = "Ch2";

// The caller's texts for the header, checked by CheckHeaderText: printable
// ASCII, and the patient's sex and birth date in their own forms. Empty is
// unknown.
struct HeaderTexts {
  std::string patientCode;
  std::string patientSex;       // "F" or "M"
  std::string patientBirthdate; // YYYY-MM-DD
  std::string patient;          // the patient's name
  std::string technician;
  std::string recording; // a remark for the recording field
  std::string eegSite = DEFAULT_EEG_SITE;
  std::string emgSite = DEFAULT_EMG_SITE;
};

struct HeaderInfo {
  FileKind kind = FileKind::Edf;
  std::tm start{}; // local civil time of the first sample
  HeaderTexts texts;
  std::string equipment; // printable ASCII without spaces
};

// One second of both channels as raw codes.
struct RecordSamples {
  std::array<uint16_t, SAMPLES_PER_FRAME> eeg{};
  std::array<uint16_t, SAMPLES_PER_FRAME> emg{};
};

// Offset and width of the header's data-record count, the only field that
// changes while recording.
inline constexpr size_t RECORD_COUNT_OFFSET = 236;
inline constexpr size_t RECORD_COUNT_WIDTH = 8;

size_t BytesPerSample(FileKind kind);
size_t HeaderSize();
// Room for the annotation lists in one record.
size_t AnnotationBytes(FileKind kind);
size_t RecordSize(FileKind kind);

// Why the header cannot hold the caller's texts with the given equipment, or
// nothing when it can.
std::optional<std::string> CheckHeaderText(const HeaderInfo &info);

std::string BuildHeader(const HeaderInfo &info, long records);
std::string RecordCountField(long records);
// The signal's label: its type, a space and its site.
std::string SignalLabel(Channel channel, const HeaderInfo &info);

// A time-stamped annotation list: onset in seconds from the start, duration in
// seconds (none when negative), UTF-8 text without the format's separators.
std::string EncodeTal(double onset, double duration, const std::string &text);

// A data record: the samples, then the record's time stamp and the given
// annotation lists, which must fit (see RecordTalRoom).
std::string EncodeRecord(FileKind kind, const RecordSamples &samples, long second,
                         const std::vector<std::string> &tals);
// Bytes left for annotation lists in a record of the given second.
size_t RecordTalRoom(FileKind kind, long second);

// The physical values of the lowest and the highest code as the header
// writes them (8 characters).
std::string PhysicalMinimumField(Channel channel);
std::string PhysicalMaximumField(Channel channel);

} // namespace quelvo::recording
