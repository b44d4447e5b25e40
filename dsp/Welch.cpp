/*
 * Estimates a power density spectrum by averaging the spectra of half-overlapping, windowed
 * segments, and derives figures from samples or spectra. The constructor prepares the window,
 * scale and transform once, and Estimate uses them for each segment. BandPower sums a finished
 * spectrum, while AcRms works on the samples directly.
 */
#include "Welch.h"

#include <kissfft/kissfft.hh>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace quelvo::dsp {

WelchEstimator::WelchEstimator(int segmentLength, double rateHz)
    : m_length(segmentLength), m_rateHz(rateHz) {
  // The length must be even because the transform runs on half of it and the segments advance by
  // half.
  if (segmentLength < 2 || segmentLength % 2 != 0 || !(rateHz > 0))
    throw std::invalid_argument("Welch segments must have an even length and a positive rate");
  m_window.resize(static_cast<size_t>(m_length));
  double power = 0;
  for (int i = 0; i < m_length; ++i) {
    // Dividing by m_length, not m_length - 1, makes the Hann window periodic: length 4 gives 0,
    // 0.5, 1, 0.5.
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / m_length);
    m_window[static_cast<size_t>(i)] = w;
    power += w * w;
  }
  // Dividing by the window's summed squares makes up for the power it takes away; dividing by the
  // rate gives a density per Hz.
  m_scale = 1 / (m_rateHz * power);
  // A real transform of 2N samples runs as a complex one of N.
  m_fft = std::make_unique<kissfft<double>>(static_cast<size_t>(m_length / 2), false);
}

WelchEstimator::~WelchEstimator() = default;

Spectrum WelchEstimator::Estimate(std::span<const double> samples,
                                  std::span<const uint8_t> valid) const {
  const size_t n = static_cast<size_t>(m_length);
  const size_t half = n / 2;
  Spectrum spectrum;
  // At 128 Hz a length of 256 gives bins 0.5 Hz apart, 129 of them from 0 to 64 Hz.
  spectrum.binHz = m_rateHz / m_length;
  spectrum.density.assign(half + 1, 0.0);
  std::vector<double> segment(n);
  std::vector<std::complex<double>> bins(half);
  // With n = 256 and 700 samples, segments start at 0, 128, 256 and 384; the last 60 samples are
  // too few for another and go unused.
  for (size_t start = 0; start + n <= samples.size(); start += half) {
    const auto piece = samples.subspan(start, n);
    // One sample not received drops the whole segment. An empty `valid` accepts everything;
    // otherwise it must be at least as long as `samples`.
    if (!valid.empty() && std::find(valid.begin() + static_cast<std::ptrdiff_t>(start),
                                    valid.begin() + static_cast<std::ptrdiff_t>(start + n),
                                    0) != valid.begin() + static_cast<std::ptrdiff_t>(start + n))
      continue;
    // Without this, the window would spread a constant offset into the lowest bins.
    const double mean = std::accumulate(piece.begin(), piece.end(), 0.0) / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i)
      segment[i] = (piece[i] - mean) * m_window[i];
    m_fft->transform_real(segment.data(), bins.data());
    // bins[0] packs the 0 Hz value (real) and the Nyquist value (imaginary).
    spectrum.density[0] += bins[0].real() * bins[0].real();
    spectrum.density[half] += bins[0].imag() * bins[0].imag();
    for (size_t k = 1; k < half; ++k)
      spectrum.density[k] += 2 * std::norm(bins[k]); // one-sided: both halves
    ++spectrum.segments;
  }
  // The density stays all zero here, so callers must look at `segments` to tell no estimate from
  // no power.
  if (spectrum.segments == 0)
    return spectrum;
  for (double &d : spectrum.density)
    d *= m_scale / spectrum.segments;
  return spectrum;
}

double BandPower(const Spectrum &spectrum, double lowHz, double highHz) {
  double sum = 0;
  for (size_t k = 0; k < spectrum.density.size(); ++k) {
    const double f = static_cast<double>(k) * spectrum.binHz;
    // The upper edge is left out so that adjoining bands share no bin: with 0.5 Hz bins, 4 to 8 Hz
    // takes bins 8 to 15.
    if (f >= lowHz && f < highHz)
      sum += spectrum.density[k];
  }
  return sum * spectrum.binHz;
}

std::optional<double> AcRms(std::span<const double> samples, std::span<const uint8_t> valid) {
  // Unlike Estimate, a single sample not received voids the whole result.
  if (samples.empty() || std::find(valid.begin(), valid.end(), 0) != valid.end())
    return std::nullopt;
  const double mean =
      std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
  double sum = 0;
  for (double x : samples)
    sum += (x - mean) * (x - mean);
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

} // namespace quelvo::dsp
