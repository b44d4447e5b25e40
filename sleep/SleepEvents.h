#pragma once

// The events of NREM sleep in an EEG: sleep spindles and slow waves
// (K-complexes among them), found in the stretches of a night that hold
// good data. Times are seconds from the signal's first sample.
#include "Stage.h"

#include <cstddef>
#include <span>
#include <vector>

namespace quelvo::sleep {

// Samples [from, to) of a signal with no gap and no bad data in them.
struct Stretch {
  size_t from = 0, to = 0;
};

struct Spindle {
  double onset = 0, duration = 0;
  double peak = 0;               // the largest excursion of the sigma-band signal
  double frequencyHz = 0;        // from its zero crossings
  double amplitudeUv = 0;        // peak to peak of the sigma-band signal
  double rmsUv = 0;              // of the sigma-band signal
  int oscillations = 0;          // its cycles (upward zero crossings)
  Stage stage = Stage::Unscored; // of its epoch, when the night is scored
};

struct SlowWave {
  double onset = 0, duration = 0; // from the negative half-wave's start to the positive's end
  double negativePeak = 0;
  double negativePeakUv = 0, positivePeakUv = 0, peakToPeakUv = 0;
  double frequencyHz = 0; // 1 / duration
  double slopeUvPerS = 0; // from the negative peak up to the positive peak
  Stage stage = Stage::Unscored;
};

// The sigma band and the criteria of a spindle.
inline constexpr double SIGMA_LOW_HZ = 11, SIGMA_HIGH_HZ = 16;
inline constexpr double SPINDLE_MIN_SECONDS = 0.5, SPINDLE_MAX_SECONDS = 2;
// The lowest rate that carries the sigma band with room above it.
inline constexpr double SPINDLE_MIN_RATE_HZ = 64;
// The sigma band's RMS, as a multiple of its median, where a spindle is
// found and how far it reaches.
inline constexpr double SPINDLE_HIGH_RATIO = 2.75, SPINDLE_LOW_RATIO = 2;

// The slow-wave band and criteria.
inline constexpr double SLOW_LOW_HZ = 0.3, SLOW_HIGH_HZ = 1.5;
inline constexpr double SLOW_MIN_PEAK_TO_PEAK_UV = 75, SLOW_MAX_PEAK_TO_PEAK_UV = 350;
inline constexpr double SLOW_NEGATIVE_MIN_S = 0.3, SLOW_NEGATIVE_MAX_S = 1.5;
inline constexpr double SLOW_POSITIVE_MIN_S = 0.1, SLOW_POSITIVE_MAX_S = 1;

// Spindles in `eeg` (microvolts at `rateHz`, at least SPINDLE_MIN_RATE_HZ):
// the sigma band (filtered over each good stretch) has an RMS over 0.3-s
// windows above SPINDLE_HIGH_RATIO times its median where the band follows
// the signal (correlation above 0.6), and the spindle lasts as long as the
// RMS stays above SPINDLE_LOW_RATIO times it. The median is taken where
// spindles are looked for: the `search` stretches, each a part of a good one
// (all the good ones when empty), so that a night's level is its own at any
// gain and a day's wake does not set the bar for its sleep. Spindles closer
// than 0.5 s are one; one must last 0.5-2 s at 11-16 Hz. In order of onset.
std::vector<Spindle> DetectSpindles(std::span<const float> eeg, double rateHz,
                                    const std::vector<Stretch> &good,
                                    const std::vector<Stretch> &search = {});

// Slow waves in `eeg` band-passed to 0.3-1.5 Hz (forward and backward): a
// negative half-wave of 0.3-1.5 s then a positive one of 0.1-1 s, 75-350 uV
// from trough to peak. The band is filtered over the `good` stretches; only
// waves within a `search` stretch count (as for spindles). In order of onset.
std::vector<SlowWave> DetectSlowWaves(std::span<const float> eeg, double rateHz,
                                      const std::vector<Stretch> &good,
                                      const std::vector<Stretch> &search = {});

} // namespace quelvo::sleep
