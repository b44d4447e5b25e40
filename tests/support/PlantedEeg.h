#pragma once

// Night-like EEG with spindles and slow waves planted at known times, for
// the tests of the detectors and of the window that runs them.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace quelvo::test {

struct Planted {
  double onset, duration;
};

// A burst at `hz` with cosine ramps at its ends.
inline void PlantBurst(std::vector<float> &x, double rate, Planted at, double hz, double amplitude,
                       double ramp = 0.1) {
  for (auto i = static_cast<size_t>(at.onset * rate);
       i < static_cast<size_t>((at.onset + at.duration) * rate); ++i) {
    const double t = static_cast<double>(i) / rate - at.onset;
    const double edge = std::min({1.0, t / ramp, (at.duration - t) / ramp});
    const double envelope = 0.5 - 0.5 * std::cos(std::numbers::pi * std::max(0.0, edge));
    x[i] += static_cast<float>(amplitude * envelope * std::sin(2 * std::numbers::pi * hz * t));
  }
}

// One cycle, the negative half first.
inline void PlantSlowWave(std::vector<float> &x, double rate, Planted at, double amplitude) {
  for (auto i = static_cast<size_t>(std::ceil(at.onset * rate));
       static_cast<double>(i) < (at.onset + at.duration) * rate; ++i) {
    const double t = static_cast<double>(i) / rate - at.onset;
    x[i] -= static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * t / at.duration));
  }
}

// Noise with more power at low frequencies, as EEG has: 8 uV RMS below
// about 0.5 Hz over a floor as dense at every rate as 3 uV RMS is at 128 Hz.
inline std::vector<float> Background(double seconds, double rate, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0, 1);
  std::vector<float> x(static_cast<size_t>(seconds * rate));
  const double pole = std::exp(-2 * std::numbers::pi * 0.5 / rate);
  const double innovation = 8 * std::sqrt(1 - pole * pole);
  const double floor = 3 * std::sqrt(rate / 128);
  double slow = 0;
  for (float &v : x) {
    slow = pole * slow + innovation * normal(random);
    v = static_cast<float>(slow + floor * normal(random));
  }
  return x;
}

} // namespace quelvo::test
