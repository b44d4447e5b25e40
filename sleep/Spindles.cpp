// Sleep spindles: bursts of the sigma band that stand out of the night's own
// level of it and follow the signal.
#include "FilterDesign.h"
#include "Scoring.h"
#include "SleepEvents.h"
#include "ZeroPhase.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quelvo::sleep {
namespace {

constexpr double WINDOW_SECONDS = 0.3;
constexpr double MIN_CORRELATION = 0.6;
constexpr double MERGE_SECONDS = 0.5;
constexpr double EDGE_SHARE = 0.25;
// How often the RMS is sampled for its level.
constexpr double LEVEL_STEP_SECONDS = 0.1;
constexpr double FILTER_PAD_SECONDS = 1;

// Sums over a centred window of the sigma band `s` and the signal `x`, slid
// one sample at a time within a stretch and clipped at its edges: a cost
// that does not depend on the signal. They are summed afresh now and then,
// so that what sliding adds and takes away does not drift over a night.
class MovingWindow {
public:
  MovingWindow(const float *sigma, const float *signal, Stretch stretch, size_t width)
      : m_s(sigma), m_x(signal), m_stretch(stretch), m_half(width / 2), m_width(width),
        m_from(stretch.from), m_to(stretch.from) {}

  // Moves the window to be centred on sample `i` (each in turn).
  void CentreOn(size_t i) {
    const size_t from = i >= m_stretch.from + m_half ? i - m_half : m_stretch.from;
    const size_t to = std::min(m_stretch.to, i + (m_width - m_half));
    if (++m_moves % REFRESH == 0) {
      m_ss = m_s2 = m_sx = m_xx = m_x2 = 0;
      m_from = m_to = from;
    }
    for (; m_to < to; ++m_to)
      Add(m_to, 1);
    for (; m_from < from; ++m_from)
      Add(m_from, -1);
  }
  // Whether the RMS exceeds `rms`, without a root or a division per sample.
  bool Above(double rms) const { return m_s2 > rms * rms * Count(); }
  double Correlation() const {
    const double n = Count();
    const double cov = m_sx / n - (m_ss / n) * (m_xx / n);
    const double vs = m_s2 / n - (m_ss / n) * (m_ss / n);
    const double vx = m_x2 / n - (m_xx / n) * (m_xx / n);
    return vs > 0 && vx > 0 ? cov / std::sqrt(vs * vx) : 0;
  }

private:
  static constexpr size_t REFRESH = 4096;
  void Add(size_t i, double sign) {
    const double s = m_s[i], x = m_x[i];
    m_ss += sign * s;
    m_s2 += sign * s * s;
    m_sx += sign * s * x;
    m_xx += sign * x;
    m_x2 += sign * x * x;
  }
  double Count() const { return static_cast<double>(std::max<size_t>(1, m_to - m_from)); }

  const float *m_s, *m_x;
  Stretch m_stretch;
  size_t m_half, m_width;
  size_t m_from, m_to, m_moves = 0;
  double m_ss = 0, m_s2 = 0, m_sx = 0, m_xx = 0, m_x2 = 0;
};

struct Thresholds {
  double high = 0, low = 0;
};

// The background's level is the median RMS, which a night's spindles (a
// small share of its time) hardly move; a ratio to it keeps the thresholds
// free of the gain.
Thresholds Level(std::vector<float> rms) {
  if (rms.empty())
    return {INFINITY, INFINITY};
  const auto middle = rms.begin() + static_cast<std::ptrdiff_t>(rms.size() / 2);
  std::nth_element(rms.begin(), middle, rms.end());
  const double median = *middle;
  return {SPINDLE_HIGH_RATIO * median, SPINDLE_LOW_RATIO * median};
}

// The times (in samples) where `s` crosses zero upwards within [from, to).
std::vector<double> UpwardCrossings(const float *s, size_t from, size_t to) {
  std::vector<double> times;
  for (size_t i = from + 1; i < to; ++i)
    if (s[i - 1] < 0 && s[i] >= 0)
      times.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
  return times;
}

// The spindle over samples [from, to), if it is one. The RMS's window
// reaches a strong spindle before it begins and after it ends: its edges are
// where the band's own swings first and last reach a quarter of its largest.
bool Describe(const float *s, size_t from, size_t to, double rate, Spindle &out) {
  float largest = 0;
  for (size_t i = from; i < to; ++i)
    largest = std::max(largest, std::abs(s[i]));
  const double edge = EDGE_SHARE * largest;
  while (from < to && std::abs(s[from]) < edge)
    ++from;
  while (to > from && std::abs(s[to - 1]) < edge)
    --to;
  const double seconds = static_cast<double>(to - from) / rate;
  if (seconds < SPINDLE_MIN_SECONDS || seconds > SPINDLE_MAX_SECONDS)
    return false;
  const std::vector<double> up = UpwardCrossings(s, from, to);
  if (up.size() < 2)
    return false;
  const double frequency = static_cast<double>(up.size() - 1) / ((up.back() - up.front()) / rate);
  if (frequency < SIGMA_LOW_HZ || frequency > SIGMA_HIGH_HZ)
    return false;
  size_t peak = from;
  float lowest = s[from], highest = s[from];
  double squares = 0;
  for (size_t i = from; i < to; ++i) {
    if (std::abs(s[i]) > std::abs(s[peak]))
      peak = i;
    lowest = std::min(lowest, s[i]);
    highest = std::max(highest, s[i]);
    squares += static_cast<double>(s[i]) * s[i];
  }
  out.onset = static_cast<double>(from) / rate;
  out.duration = seconds;
  out.peak = static_cast<double>(peak) / rate;
  out.frequencyHz = frequency;
  out.amplitudeUv = static_cast<double>(highest) - lowest;
  out.rmsUv = std::sqrt(squares / static_cast<double>(to - from));
  out.oscillations = static_cast<int>(up.size());
  return true;
}

} // namespace

std::vector<Spindle> DetectSpindles(std::span<const float> eeg, double rateHz,
                                    const std::vector<Stretch> &good,
                                    const std::vector<Stretch> &search) {
  if (!(rateHz >= SPINDLE_MIN_RATE_HZ))
    throw SleepError("spindles need an EEG of at least " +
                     std::to_string(static_cast<int>(SPINDLE_MIN_RATE_HZ)) + " samples a second");
  const dsp::Sections sigma = dsp::ButterworthBandPass(4, SIGMA_LOW_HZ, SIGMA_HIGH_HZ, rateHz);
  const auto width = static_cast<size_t>(std::max(3L, std::lround(WINDOW_SECONDS * rateHz)));
  const auto step = static_cast<size_t>(std::max(1L, std::lround(LEVEL_STEP_SECONDS * rateHz)));
  const auto pad = static_cast<size_t>(FILTER_PAD_SECONDS * rateHz);

  // The sigma band of every good stretch, then its RMS now and then where
  // spindles are looked for, for the level.
  std::vector<float> band(eeg.begin(), eeg.end()); // filtered in place where good
  for (const Stretch &st : good) {
    dsp::FiltFilt(sigma, std::span(band).subspan(st.from, st.to - st.from), pad);
  }
  const std::vector<Stretch> &searched = search.empty() ? good : search;
  // The RMS at every step only: a window summed afresh costs less than one
  // slid across all the samples between.
  std::vector<float> level;
  for (const Stretch &st : searched)
    for (size_t i = st.from; i < st.to; i += step) {
      const size_t from = i >= st.from + width / 2 ? i - width / 2 : st.from;
      const size_t to = std::min(st.to, i + (width - width / 2));
      double squares = 0;
      for (size_t k = from; k < to; ++k)
        squares += static_cast<double>(band[k]) * band[k];
      level.push_back(static_cast<float>(std::sqrt(squares / static_cast<double>(to - from))));
    }
  const Thresholds threshold = Level(std::move(level));

  std::vector<Spindle> spindles;
  const auto merge = static_cast<size_t>(MERGE_SECONDS * rateHz);
  for (const Stretch &st : searched) {
    MovingWindow window(band.data(), eeg.data(), st, width);
    bool pending = false; // a candidate [from, to) waiting for a neighbour
    size_t from = 0, to = 0;
    const auto flush = [&] {
      Spindle spindle;
      if (pending && Describe(band.data(), from, to, rateHz, spindle))
        spindles.push_back(spindle);
      pending = false;
    };
    size_t runFrom = 0;
    bool inRun = false, core = false;
    for (size_t i = st.from; i <= st.to; ++i) {
      bool above = false;
      if (i < st.to) {
        window.CentreOn(i);
        above = window.Above(threshold.low);
        // One core sample makes the run a spindle: no need to look further.
        if (above && !core && window.Above(threshold.high) &&
            window.Correlation() > MIN_CORRELATION)
          core = true;
      }
      if (above && !inRun) {
        inRun = true;
        runFrom = i;
      } else if (!above && inRun) {
        inRun = false;
        if (core) {
          if (pending && runFrom - to < merge) {
            to = i;
          } else {
            flush();
            pending = true;
            from = runFrom;
            to = i;
          }
        }
        core = false;
      }
    }
    flush();
  }
  return spindles;
}

} // namespace quelvo::sleep
