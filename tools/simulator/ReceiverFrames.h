#pragma once

// The receiver's side of the protocol: the bytes a receiver sends.
#include "protocol/Frames.h"

#include <array>
#include <string>
#include <vector>

namespace quelvo::receiver {

using Bytes = std::vector<uint8_t>;
using ChannelRaw = std::array<uint16_t, 128>;

// STX, letter, status, payload, checksum, ETX.
Bytes BuildAnswer(uint8_t letter, uint8_t status, const Bytes &payload);
Bytes BuildAnswer(uint8_t letter, uint8_t status, const std::string &payload);

struct FrameContent {
  uint16_t number = 0;
  uint8_t statusA = 0;
  uint8_t statusB = 0;
  ChannelRaw eeg{};
  ChannelRaw emg{};
};

// A 780-byte measurement frame with a correct checksum.
Bytes BuildMeasurementFrame(const FrameContent &content);

// The raw code whose conversion is closest to the value (the inverse of the
// conversion to microvolts), clamped to 0 to 16383.
uint16_t EegMicrovoltsToRaw(double microvolts);
uint16_t EmgMicrovoltsToRaw(double microvolts);

} // namespace quelvo::receiver
