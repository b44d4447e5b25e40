/*
 * Turns a two-channel EDF or BDF recording into one entry of raw codes per second. LoadReplay
 * opens the file and checks its layout, then builds one SignalCoding per channel; each settles its
 * way of conversion once, in the constructor, and fills its half of the entries. Both work on the
 * same Replay and may empty an entry but not refill it, so a second missing from one channel is
 * missing from both. Annotations of missing frames then empty further seconds.
 */
#include "simulator/Replay.h"

#include "EdfError.h"
#include "EdfReader.h"
#include "EventTexts.h"
#include "SampleCoding.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace quelvo::receiver {
namespace {

// How a signal's samples become the receiver's codes: its digital values
// where they are the codes (our own recordings), else by physical value.
class SignalCoding {
public:
  SignalCoding(const edf::EdfReader &file, int signal, Channel channel)
      : m_file(file), m_signal(signal), m_channel(channel) {
    const edf::EdfSignal &s = file.Signal(signal);
    const double min = RawToMicrovolts(channel, RAW_MIN);
    const double max = RawToMicrovolts(channel, RAW_MAX);
    // Stored values count as codes only if digital range, unit and physical range all match the
    // receiver's scale; the 0.01 uV of slack absorbs limits rounded in the file's header.
    m_digital = s.digitalMin == RAW_MIN && s.digitalMax == RAW_MAX &&
                edf::MicrovoltsPer(s.dimension) == 1.0 && std::abs(s.physicalMin - min) < 0.01 &&
                std::abs(s.physicalMax - max) < 0.01;
    if (!m_digital && !s.voltage)
      throw std::runtime_error(file.Path() + ": signal '" + s.label + "' is in '" + s.dimension +
                               "', not a voltage (uV, mV or V)");
  }

  // The codes of every second; a second with no sample (a gap) is empty.
  void Read(Replay &replay, ChannelRaw ReplaySecond::*codes) const {
    const std::vector<double> values = m_file.ReadSignal<double>(m_signal);
    const std::vector<int32_t> digital =
        m_digital ? m_file.ReadDigital(m_signal) : std::vector<int32_t>();
    const double limit = std::abs(RawToMicrovolts(m_channel, RAW_MIN));
    const std::string &label = m_file.Label(m_signal);
    for (size_t second = 0; second < replay.size(); ++second) {
      if (!replay[second])
        continue;
      ChannelRaw &out = (*replay[second]).*codes;
      for (size_t i = 0; i < out.size(); ++i) {
        const size_t at = second * SAMPLES_PER_FRAME + i;
        // NaN stands for a time without a sample. One is enough to empty the whole second, and the
        // loop must leave at once because out refers into the entry just reset.
        if (std::isnan(values[at])) {
          replay[second].reset();
          break;
        }
        if (m_digital) {
          out[i] = static_cast<uint16_t>(digital[at]);
          continue;
        }
        // The factor 1.0001 lets a sample at the very edge of the range through despite rounding.
        if (!(std::abs(values[at]) <= limit * 1.0001))
          throw std::runtime_error(
              m_file.Path() + ": signal '" + label + "' holds " + std::to_string(values[at]) +
              " uV, beyond what the receiver's codes span (+-" + std::to_string(limit) +
              " uV); replay needs every sample within that range");
        out[i] = MicrovoltsToRaw(m_channel, values[at]);
      }
    }
  }

private:
  const edf::EdfReader &m_file;
  int m_signal;
  Channel m_channel;
  bool m_digital = false;
};

// Whether an annotation marks seconds that never arrived, with or without
// the prefix that marks them bad for readers.
bool MarksMissing(const char *text) {
  // The constant begins with the prefix, so stepping over the prefix's length gives the bare text.
  const char *missing = MISSING_FRAMES_TEXT;
  const size_t prefix = std::strlen(BAD_PREFIX);
  return std::strcmp(text, missing) == 0 || std::strcmp(text, missing + prefix) == 0;
}

} // namespace

Replay LoadReplay(const std::string &path) {
  // Called on the spot so that file can be const while an EdfError still becomes a runtime_error.
  const auto file = [&] {
    try {
      return edf::EdfReader(path);
    } catch (const edf::EdfError &error) {
      throw std::runtime_error(error.what());
    }
  }();
  if (file.Signals() != 2 || file.Signal(0).perRecord != SAMPLES_PER_FRAME ||
      file.Signal(1).perRecord != SAMPLES_PER_FRAME || file.Header().recordSeconds != 1)
    throw std::runtime_error(path + ": not a recording of two 128-sample signals per second");
  const SignalCoding eeg(file, 0, Channel::Eeg);
  const SignalCoding emg(file, 1, Channel::Emg);

  // Seconds that no record covers (an EDF+D file's gaps) never arrived either.
  Replay replay(file.Samples(0) / SAMPLES_PER_FRAME, ReplaySecond{});
  eeg.Read(replay, &ReplaySecond::eeg);
  emg.Read(replay, &ReplaySecond::emg);
  for (const edf::EdfAnnotation &annotation : file.Annotations()) {
    if (!MarksMissing(annotation.text.c_str()))
      continue;
    // An onset of 10 with a duration of 3 empties seconds 10, 11 and 12; an onset of -2 with a
    // duration of 5 empties 0, 1 and 2.
    const auto first = static_cast<long long>(std::floor(annotation.onset));
    const auto count = static_cast<long long>(std::max(annotation.duration, 0.0));
    for (long long s = first; s < first + count && s < static_cast<long long>(replay.size()); ++s)
      if (s >= 0)
        replay[static_cast<size_t>(s)].reset();
  }
  return replay;
}

} // namespace quelvo::receiver
