#pragma once

// A night as a sleeper goes through it, for the simulator's "--signal night":
// 90-minute cycles of wake, N1, N2, N3 and REM in 30-s epochs, each stage
// with the EEG and EMG a scorer knows it by: alpha and muscle tone awake,
// theta in N1, spindles and K-complexes in N2, large slow waves in N3, and
// theta with the chin's tone gone in REM.
#include <array>
#include <cstdint>

namespace quelvo::receiver {

enum class NightStage { W, N1, N2, N3, R };

// The stage of the night's epoch `epoch` (from 0, at lights off).
NightStage StagedNightStage(long epoch);

// Second `second` of the night (128 samples a channel, microvolts);
// `random` is the generator's state, carried from second to second.
struct NightSecond {
  std::array<double, 128> eeg{}, emg{};
};
NightSecond StagedNightSecond(long second, uint64_t &random);

} // namespace quelvo::receiver
