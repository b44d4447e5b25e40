#include "simulator/Replay.h"

#include "EventTexts.h"
#include "SampleCoding.h"

#include <edflib.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace quelvo::receiver {
namespace {

// A header text without the spaces that pad its field.
std::string Trimmed(const char *text) {
  std::string trimmed = text;
  trimmed.erase(trimmed.find_last_not_of(' ') + 1);
  return trimmed;
}

// Microvolts per unit of a physical dimension; 0 for one that is no voltage.
double MicrovoltsPer(const std::string &dimension) {
  if (dimension == "uV" || dimension == "\xC2\xB5V" || dimension == "\xCE\xBCV")
    return 1;
  if (dimension == "mV")
    return 1e3;
  if (dimension == "V")
    return 1e6;
  return 0;
}

// How a signal's samples become the receiver's codes: its digital values
// where they are the codes (our own recordings), else by physical value.
class SignalCoding {
public:
  SignalCoding(const std::string &path, const edf_param_struct &param, Channel channel)
      : m_path(path), m_label(Trimmed(param.label)), m_channel(channel) {
    const double min = RawToMicrovolts(channel, RAW_MIN);
    const double max = RawToMicrovolts(channel, RAW_MAX);
    const std::string dimension = Trimmed(param.physdimension);
    m_scale = MicrovoltsPer(dimension);
    m_digital = param.dig_min == RAW_MIN && param.dig_max == RAW_MAX && m_scale == 1 &&
                std::abs(param.phys_min - min) < 0.01 && std::abs(param.phys_max - max) < 0.01;
    if (!m_digital && m_scale == 0)
      throw std::runtime_error(path + ": signal '" + m_label + "' is in '" + dimension +
                               "', not a voltage (uV, mV or V)");
  }

  void Read(int handle, int signal, ChannelRaw &codes) const {
    const double limit = std::abs(RawToMicrovolts(m_channel, RAW_MIN));
    if (m_digital) {
      int values[SAMPLES_PER_FRAME];
      if (edfread_digital_samples(handle, signal, SAMPLES_PER_FRAME, values) != SAMPLES_PER_FRAME)
        throw std::runtime_error(m_path + ": cannot read the samples of '" + m_label + "'");
      for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<uint16_t>(values[i]);
      return;
    }
    double values[SAMPLES_PER_FRAME];
    if (edfread_physical_samples(handle, signal, SAMPLES_PER_FRAME, values) != SAMPLES_PER_FRAME)
      throw std::runtime_error(m_path + ": cannot read the samples of '" + m_label + "'");
    for (size_t i = 0; i < codes.size(); ++i) {
      const double microvolts = values[i] * m_scale;
      if (!(std::abs(microvolts) <= limit * 1.0001))
        throw std::runtime_error(
            m_path + ": signal '" + m_label + "' holds " + std::to_string(microvolts) +
            " uV, beyond what the receiver's codes span (+-" + std::to_string(limit) +
            " uV); replay needs every sample within that range");
      codes[i] = MicrovoltsToRaw(m_channel, microvolts);
    }
  }

private:
  std::string m_path;
  std::string m_label;
  Channel m_channel;
  double m_scale = 1;
  bool m_digital = false;
};

// Whether an annotation marks seconds that never arrived, with or without
// the prefix that marks them bad for readers.
bool MarksMissing(const char *text) {
  const char *missing = MISSING_FRAMES_TEXT;
  const size_t prefix = std::strlen(BAD_PREFIX);
  return std::strcmp(text, missing) == 0 || std::strcmp(text, missing + prefix) == 0;
}

} // namespace

Replay LoadReplay(const std::string &path) {
  edf_hdr_struct header{};
  if (edfopen_file_readonly(path.c_str(), &header, EDFLIB_READ_ALL_ANNOTATIONS) != 0)
    throw std::runtime_error(path + ": not a readable EDF+ or BDF+ file (EDFlib error " +
                             std::to_string(header.filetype) + ")");
  const int handle = header.handle;
  struct Closer {
    int handle;
    ~Closer() { edfclose_file(handle); }
  } closer{handle};
  if (header.edfsignals != 2 || header.signalparam[0].smp_in_datarecord != SAMPLES_PER_FRAME ||
      header.signalparam[1].smp_in_datarecord != SAMPLES_PER_FRAME ||
      header.datarecord_duration != EDFLIB_TIME_DIMENSION)
    throw std::runtime_error(path + ": not a recording of two 128-sample signals per second");
  const SignalCoding eeg(path, header.signalparam[0], Channel::Eeg);
  const SignalCoding emg(path, header.signalparam[1], Channel::Emg);

  Replay replay(static_cast<size_t>(header.datarecords_in_file));
  for (auto &second : replay) {
    second.emplace();
    eeg.Read(handle, 0, second->eeg);
    emg.Read(handle, 1, second->emg);
  }
  for (long long i = 0; i < header.annotations_in_file; ++i) {
    edf_annotation_struct annotation{};
    if (edf_get_annotation(handle, static_cast<int>(i), &annotation) != 0 ||
        !MarksMissing(annotation.annotation))
      continue;
    const long long first = annotation.onset / EDFLIB_TIME_DIMENSION;
    const long long count = annotation.duration_l / EDFLIB_TIME_DIMENSION;
    for (long long s = first; s < first + count && s < static_cast<long long>(replay.size()); ++s)
      if (s >= 0)
        replay[static_cast<size_t>(s)].reset();
  }
  return replay;
}

} // namespace quelvo::receiver
