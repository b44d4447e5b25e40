#pragma once

// The receiver's sample coding, the one rule that the library, the recording
// and the simulator share: 14-bit codes spanning 3 V around zero, divided by
// the channel's amplifier gain. Header only, so that the recording (on the
// library's public interface) and the simulator use it without linking the
// library's inside.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quelvo {

enum class Channel { Eeg, Emg };

inline constexpr int SAMPLES_PER_FRAME = 128; // per channel; one frame is one second
inline constexpr int RAW_MIN = 0;
inline constexpr int RAW_MAX = 16383;
// The code of 0 uV, which is also what a damaged or missing second holds.
inline constexpr uint16_t RAW_ZERO = 0x2000;

inline constexpr double EEG_GAIN = 2000.0;
inline constexpr double EMG_GAIN = 141.0;
inline constexpr double FULL_SCALE_VOLTS = 3.0;
inline constexpr double CODES = 16384.0;

constexpr double Gain(Channel channel) { return channel == Channel::Eeg ? EEG_GAIN : EMG_GAIN; }

// Microvolts as the library hands them out: the volts in single precision,
// then scaled by the gain.
inline float RawToLibraryMicrovolts(Channel channel, uint16_t raw) {
  const auto volts = static_cast<float>(raw * (1.0 / CODES) * FULL_SCALE_VOLTS - 1.5);
  return static_cast<float>(static_cast<double>(volts) * 1000 * 1000 / Gain(channel));
}
inline float RawToEegMicrovolts(uint16_t raw) { return RawToLibraryMicrovolts(Channel::Eeg, raw); }
inline float RawToEmgMicrovolts(uint16_t raw) { return RawToLibraryMicrovolts(Channel::Emg, raw); }

// Microvolts of a code, exactly (in double precision).
inline double RawToMicrovolts(Channel channel, int raw) {
  return (raw * (FULL_SCALE_VOLTS / CODES) - FULL_SCALE_VOLTS / 2) * 1e6 / Gain(channel);
}

// The code whose conversion is closest to the value, clamped to the code
// range; it inverts the library's single-precision conversion exactly.
inline uint16_t MicrovoltsToRaw(Channel channel, double microvolts) {
  const double code = std::round((microvolts * Gain(channel) / 1e6 + FULL_SCALE_VOLTS / 2) *
                                 (CODES / FULL_SCALE_VOLTS));
  if (std::isnan(code))
    return RAW_ZERO;
  return static_cast<uint16_t>(std::clamp<double>(code, RAW_MIN, RAW_MAX));
}

} // namespace quelvo
