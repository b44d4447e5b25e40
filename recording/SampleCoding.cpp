/*
 * Converts between 14-bit sample codes and microvolts, MicrovoltsToRaw being the rounded and
 * clamped inverse of RawToMicrovolts.
 */
#include "SampleCoding.h"

#include <algorithm>
#include <cmath>

namespace quelvo::recording {
namespace {

constexpr double FULL_SCALE_VOLTS = 3.0;
constexpr double CODES = 16384.0;

double Gain(Channel channel) { return channel == Channel::Eeg ? 2000.0 : 141.0; }

} // namespace

double RawToMicrovolts(Channel channel, int raw) {
  return (raw * (FULL_SCALE_VOLTS / CODES) - FULL_SCALE_VOLTS / 2) * 1e6 / Gain(channel);
}

uint16_t MicrovoltsToRaw(Channel channel, double microvolts) {
  // For EEG, 100 uV gives (0.2 + 1.5) * 16384 / 3 = 9284.27, hence code 9284.
  const double code = std::round((microvolts * Gain(channel) / 1e6 + FULL_SCALE_VOLTS / 2) *
                                 (CODES / FULL_SCALE_VOLTS));
  // NaN would pass through the clamp, and its cast to an integer is undefined.
  if (std::isnan(code))
    return RAW_ZERO;
  return static_cast<uint16_t>(std::clamp<double>(code, RAW_MIN, RAW_MAX));
}

} // namespace quelvo::recording
