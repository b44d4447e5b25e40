#pragma once

// A recording read back for replay: the raw codes of each second, and which
// seconds never arrived when it was recorded.
#include "protocol/ReceiverFrames.h"

#include <optional>
#include <string>
#include <vector>

namespace quelvo::receiver {

struct ReplaySecond {
  ChannelRaw eeg{};
  ChannelRaw emg{};
};

// One entry per data record; empty where the recording marks missing frames.
using Replay = std::vector<std::optional<ReplaySecond>>;

// Reads an EDF+ or BDF+ recording of ours; throws with the reason when the
// file cannot be read or does not hold two 128-sample signals of codes.
Replay LoadReplay(const std::string &path);

} // namespace quelvo::receiver
