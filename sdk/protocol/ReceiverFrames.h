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

} // namespace quelvo::receiver
