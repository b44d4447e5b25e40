#pragma once

// The receiver's sample coding: 14-bit codes spanning 3 V around zero, divided
// by the channel's amplifier gain. A recording stores the codes themselves.
#include <cstdint>

namespace quelvo::recording {

enum class Channel { Eeg, Emg };

inline constexpr int SAMPLES_PER_FRAME = 128;
inline constexpr int RAW_MIN = 0;
inline constexpr int RAW_MAX = 16383;
// The code of 0 uV, which is also what a damaged or missing second holds.
inline constexpr uint16_t RAW_ZERO = 8192;

// Microvolts of a code, exactly (in double precision).
double RawToMicrovolts(Channel channel, int raw);
// The code whose conversion is closest to the value, clamped to the code range.
// It inverts the host library's single-precision conversion exactly.
uint16_t MicrovoltsToRaw(Channel channel, double microvolts);

} // namespace quelvo::recording
