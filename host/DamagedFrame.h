#pragma once

// A frame that the SDK delivered damaged (a bad checksum): it gives 0 uV for
// every sample of both channels, which no electrode does for a whole second.
// The recorder and the outlet mark such a frame, the viewer shows and
// analyses it as missing; the same frame in codes is all RAW_ZERO.
#include "SampleCoding.h"

#include <algorithm>
#include <cstdint>

namespace quelvo {

// `microvolts`: a frame's EEG then EMG values as the SDK gives them.
inline bool IsDamagedFrame(const float *microvolts) {
  const float eegZero = RawToLibraryMicrovolts(Channel::Eeg, RAW_ZERO);
  const float emgZero = RawToLibraryMicrovolts(Channel::Emg, RAW_ZERO);
  return std::all_of(microvolts, microvolts + SAMPLES_PER_FRAME,
                     [&](float v) { return v == eegZero; }) &&
         std::all_of(microvolts + SAMPLES_PER_FRAME, microvolts + size_t{2} * SAMPLES_PER_FRAME,
                     [&](float v) { return v == emgZero; });
}

// The same test on a frame's codes (`SAMPLES_PER_FRAME` of each channel).
inline bool IsDamagedFrame(const uint16_t *eeg, const uint16_t *emg) {
  const auto zero = [](uint16_t raw) { return raw == RAW_ZERO; };
  return std::all_of(eeg, eeg + SAMPLES_PER_FRAME, zero) &&
         std::all_of(emg, emg + SAMPLES_PER_FRAME, zero);
}

} // namespace quelvo
