// Slow waves: a negative half-wave then a positive one in the slow band, as
// large as the rule for N3 asks.
#include "FilterDesign.h"
#include "SleepEvents.h"
#include "ZeroPhase.h"

#include <algorithm>
#include <cmath>

namespace quelvo::sleep {
namespace {

constexpr double FILTER_PAD_SECONDS = 3;

// Where `s` crosses zero between samples i - 1 and i, in samples.
double Crossing(const std::vector<float> &s, size_t i) {
  // Follows the straight line between the two samples to zero. The caller passes only an i where
  // the sign changes, so the two values differ and the divisor is not zero. With i = 10 and values
  // 2 and -6 the result is 9 + 2 / 8 = 9.25.
  return static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
}

void FindInStretch(const std::vector<float> &s, size_t offset, double rate,
                   std::vector<SlowWave> &waves) {
  // Every zero crossing: downward ones start a negative half-wave.
  std::vector<size_t> crossings;
  for (size_t i = 1; i < s.size(); ++i)
    if ((s[i - 1] >= 0) != (s[i] >= 0))
      crossings.push_back(i);
  // Three crossings in a row bound one wave. The one that ends it may also start the next, and a
  // half-wave cut off by the stretch's edge is not measured.
  for (size_t c = 0; c + 2 < crossings.size(); ++c) {
    const size_t down = crossings[c], up = crossings[c + 1], end = crossings[c + 2];
    if (s[down] >= 0)
      continue; // an upward crossing
    const double t0 = Crossing(s, down), t1 = Crossing(s, up), t2 = Crossing(s, end);
    const double negative = (t1 - t0) / rate, positive = (t2 - t1) / rate;
    if (negative < SLOW_NEGATIVE_MIN_S || negative > SLOW_NEGATIVE_MAX_S ||
        positive < SLOW_POSITIVE_MIN_S || positive > SLOW_POSITIVE_MAX_S)
      continue;
    const auto first = s.begin();
    const auto trough = std::min_element(first + static_cast<std::ptrdiff_t>(down),
                                         first + static_cast<std::ptrdiff_t>(up));
    const auto crest = std::max_element(first + static_cast<std::ptrdiff_t>(up),
                                        first + static_cast<std::ptrdiff_t>(end));
    const double peakToPeak = static_cast<double>(*crest) - *trough;
    if (peakToPeak < SLOW_MIN_PEAK_TO_PEAK_UV || peakToPeak > SLOW_MAX_PEAK_TO_PEAK_UV)
      continue;
    SlowWave wave;
    // Positions in s count from the stretch's start, so times need offset but durations do not: at
    // 100 Hz, offset 3000 and t0 49.5 give 30.495 s.
    wave.onset = (static_cast<double>(offset) + t0) / rate;
    wave.duration = (t2 - t0) / rate;
    wave.negativePeak = static_cast<double>(offset + static_cast<size_t>(trough - first)) / rate;
    wave.negativePeakUv = *trough;
    wave.positivePeakUv = *crest;
    wave.peakToPeakUv = peakToPeak;
    wave.frequencyHz = 1 / wave.duration;
    // The crest lies in the later range, at least one sample after the trough, so the divisor is
    // positive.
    wave.slopeUvPerS = peakToPeak / (static_cast<double>(crest - trough) / rate);
    waves.push_back(wave);
  }
}

// Whether samples [from, to) lie within one of `stretches` (sorted, apart).
bool Within(const std::vector<Stretch> &stretches, double from, double to) {
  // As the stretches are sorted and apart, only the last one that begins at or before from can
  // hold it.
  const auto after =
      std::upper_bound(stretches.begin(), stretches.end(), from, [](double at, const Stretch &st) {
        return at < static_cast<double>(st.from);
      });
  return after != stretches.begin() && to <= static_cast<double>(std::prev(after)->to);
}

} // namespace

std::vector<SlowWave> DetectSlowWaves(std::span<const float> eeg, double rateHz,
                                      const std::vector<Stretch> &good,
                                      const std::vector<Stretch> &search) {
  const dsp::Sections band = dsp::ButterworthBandPass(2, SLOW_LOW_HZ, SLOW_HIGH_HZ, rateHz);
  const auto pad = static_cast<size_t>(FILTER_PAD_SECONDS * rateHz);
  std::vector<SlowWave> waves;
  std::vector<float> s;
  for (const Stretch &st : good) {
    // Filtering a copy leaves eeg unchanged and keeps samples outside the stretch out of the
    // filter.
    s.assign(eeg.begin() + static_cast<std::ptrdiff_t>(st.from),
             eeg.begin() + static_cast<std::ptrdiff_t>(st.to));
    dsp::FiltFilt(band, s, pad);
    FindInStretch(s, st.from, rateHz, waves);
  }
  // Narrowed only after detection, so the borders of search do not cut the filtered signal. A wave
  // that crosses a border is dropped; an empty search keeps them all.
  if (!search.empty())
    std::erase_if(waves, [&](const SlowWave &w) {
      return !Within(search, w.onset * rateHz, (w.onset + w.duration) * rateHz);
    });
  return waves;
}

} // namespace quelvo::sleep
