#pragma once

// A frame that the SDK delivered damaged (a bad checksum): it gives 0 uV for
// every sample of both channels, which no electrode does for a whole second.
// The outlet marks such a frame and the viewer shows and analyses it as
// missing; the recorder, which reads raw codes, asks the same of them.
#include "protocol/SampleCoding.h"

#include <algorithm>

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

} // namespace quelvo
