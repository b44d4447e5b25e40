#pragma once

// Power spectral density by Welch's method: Hann windows (periodic) with 50 %
// overlap, each segment's mean removed, one-sided density in units^2/Hz; the
// same estimate as scipy.signal.welch with its defaults and
// scaling="density".
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

template <typename scalar_t> class kissfft;

namespace quelvo::dsp {

struct Spectrum {
  double binHz = 0;
  std::vector<double> density; // bins 0 .. segment/2
  int segments = 0;            // segments averaged; 0: no estimate
};

class WelchEstimator {
public:
  // `segmentLength` must be even and at least 2.
  WelchEstimator(int segmentLength, double rateHz);
  ~WelchEstimator();
  WelchEstimator(const WelchEstimator &) = delete;
  WelchEstimator &operator=(const WelchEstimator &) = delete;

  int SegmentLength() const { return m_length; }
  // Segments start at the first sample, every half segment; a segment that
  // holds a sample marked invalid (0 in `valid`) is left out. An empty
  // `valid` marks every sample valid.
  Spectrum Estimate(std::span<const double> samples, std::span<const uint8_t> valid = {}) const;

private:
  int m_length;
  double m_rateHz;
  std::vector<double> m_window;
  double m_scale; // 1 / (rate * sum of window^2)
  std::unique_ptr<kissfft<double>> m_fft;
};

// The power in [lowHz, highHz): the density of the bins from the lower edge
// up to (not including) the upper edge, times the bin width.
double BandPower(const Spectrum &spectrum, double lowHz, double highHz);

// Root mean square about the mean; nothing when a sample is invalid or there
// is none.
std::optional<double> AcRms(std::span<const double> samples, std::span<const uint8_t> valid = {});

} // namespace quelvo::dsp
