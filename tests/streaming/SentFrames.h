#pragma once

// What the simulated receiver sent, as the SDK hands it out, for comparing
// with what came out of a stream bit for bit.
#include "SampleCoding.h"
#include "simulator/ReceiverSimulator.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quelvo::test {

// The simulator's frame `number` as the SDK hands it out: EEG then EMG, uV.
inline std::vector<float> Microvolts(const receiver::ReceiverSimulator &sim, uint16_t number) {
  const auto sent = sim.Frame(number);
  std::vector<float> values;
  if (!sent)
    return values;
  for (int i = 0; i < SAMPLES_PER_FRAME; ++i) {
    values.push_back(RawToLibraryMicrovolts(Channel::Eeg, sent->content.eeg[i]));
    values.push_back(RawToLibraryMicrovolts(Channel::Emg, sent->content.emg[i]));
  }
  return values;
}

// The frame whose samples `received` holds from `at` on, bit for bit.
inline std::optional<uint16_t> FrameAt(const receiver::ReceiverSimulator &sim,
                                       const std::vector<float> &received, size_t at, uint16_t from,
                                       uint16_t to) {
  for (uint16_t number = from; number <= to; ++number) {
    const std::vector<float> sent = Microvolts(sim, number);
    if (!sent.empty() && at + sent.size() <= received.size() &&
        std::equal(sent.begin(), sent.end(), received.begin() + static_cast<long>(at)))
      return number;
  }
  return std::nullopt;
}

} // namespace quelvo::test
