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

struct HeaderInfo {
  FileKind kind = FileKind::Edf;
  std::tm start{};       // local civil time of the first sample
  std::string patient;   // caller's text, printable ASCII (checked by CheckHeaderText)
  std::string recording; // caller's text, printable ASCII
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

// Why the header cannot hold the caller's patient or recording text with the
// given equipment, or nothing when it can.
std::optional<std::string> CheckHeaderText(const HeaderInfo &info);

std::string BuildHeader(const HeaderInfo &info, long records);
std::string RecordCountField(long records);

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
