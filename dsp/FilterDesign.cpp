#include "FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace quelvo::dsp {

namespace {

// Frequency on the pre-warped analog axis (s normalised so that the bilinear
// transform is s = (1 - 1/z) / (1 + 1/z)).
double Warped(double hz, double rateHz) { return std::tan(std::numbers::pi * hz / rateHz); }

// (n2 s^2 + n1 s + n0) / (s^2 + d1 s + d0) through the bilinear transform.
Biquad Bilinear(double n2, double n1, double n0, double d1, double d0) {
  const double a0 = 1 + d1 + d0;
  return {(n2 + n1 + n0) / a0, 2 * (n0 - n2) / a0, (n2 - n1 + n0) / a0, 2 * (d0 - 1) / a0,
          (1 - d1 + d0) / a0};
}

void CheckCutoff(int order, double cutoffHz, double rateHz) {
  if (order <= 0 || order % 2 != 0)
    throw std::invalid_argument("filter order must be even and positive");
  if (!(rateHz > 0) || !(cutoffHz > 0) || !(cutoffHz < rateHz / 2))
    throw std::invalid_argument("cut-off must lie between 0 Hz and half the sample rate");
}

// Damping 2*zeta of the Butterworth pole pair `k` of an even `order`.
double PairDamping(int order, int k) {
  return 2 * std::sin(std::numbers::pi * (2 * k + 1) / (2 * order));
}

} // namespace

Sections ButterworthLowPass(int order, double cutoffHz, double rateHz) {
  CheckCutoff(order, cutoffHz, rateHz);
  const double w = Warped(cutoffHz, rateHz);
  Sections sections;
  for (int k = 0; k < order / 2; ++k)
    sections.push_back(Bilinear(0, 0, w * w, PairDamping(order, k) * w, w * w));
  return sections;
}

Sections ButterworthHighPass(int order, double cutoffHz, double rateHz) {
  CheckCutoff(order, cutoffHz, rateHz);
  const double w = Warped(cutoffHz, rateHz);
  Sections sections;
  for (int k = 0; k < order / 2; ++k)
    sections.push_back(Bilinear(1, 0, 0, PairDamping(order, k) * w, w * w));
  return sections;
}

Sections ButterworthBandPass(int order, double lowHz, double highHz, double rateHz) {
  CheckCutoff(order, lowHz, rateHz);
  CheckCutoff(order, highHz, rateHz);
  if (!(lowHz < highHz))
    throw std::invalid_argument("a band's low edge must lie below its high edge");
  const double low = Warped(lowHz, rateHz), high = Warped(highHz, rateHz);
  const double w0 = std::sqrt(low * high), bandwidth = high - low;
  // Each upper prototype pole p becomes the roots of s^2 - p B s + w0^2;
  // each root and its conjugate make a section B' s / (s - q)(s - q*),
  // scaled to unit gain at w0.
  Sections sections;
  for (int k = 0; k < order / 2; ++k) {
    const std::complex<double> p =
        std::polar(1.0, std::numbers::pi * (2 * k + 1 + order) / (2 * order));
    const std::complex<double> half = p * bandwidth / 2.0;
    const std::complex<double> root = std::sqrt(half * half - w0 * w0);
    for (const std::complex<double> q : {half + root, half - root}) {
      const double d1 = -2 * q.real(), d0 = std::norm(q);
      const double gain = std::abs(std::complex<double>(d0 - w0 * w0, d1 * w0)) / w0;
      sections.push_back(Bilinear(0, gain, 0, d1, d0));
    }
  }
  return sections;
}

Sections MainsNotch(double mainsHz, double rateHz) {
  if (!(rateHz > 0) || !(mainsHz - NOTCH_HALF_WIDTH_HZ > 0) ||
      !(mainsHz + NOTCH_HALF_WIDTH_HZ < rateHz / 2))
    throw std::invalid_argument("mains frequency too close to 0 Hz or half the sample rate");
  constexpr int order = 2; // of the low-pass prototype
  const double w0 = Warped(mainsHz, rateHz);
  // A Butterworth band-stop damps to |H|^2 = x^2n / (1 + x^2n), where
  // x = |w^2 - w0^2| / (B w); the bandwidth B is the widest that either edge
  // of the protected band asks for.
  const double g = std::pow(10.0, -NOTCH_DEPTH_DB / 20);
  const double x = std::pow(g * g / (1 - g * g), 1.0 / (2 * order));
  double bandwidth = 0;
  for (double edge : {mainsHz - NOTCH_HALF_WIDTH_HZ, mainsHz + NOTCH_HALF_WIDTH_HZ}) {
    const double w = Warped(edge, rateHz);
    bandwidth = std::max(bandwidth, std::abs(w * w - w0 * w0) / (w * x));
  }
  // Each prototype pole p becomes the roots of s^2 - (B/p) s + w0^2; the
  // upper pole's two roots and their conjugates make two sections, each with
  // its zeros at +-j w0 and unit gain at 0 Hz.
  const std::complex<double> p = std::polar(1.0, std::numbers::pi * 3 / 4);
  const std::complex<double> half = bandwidth / p / 2.0;
  const std::complex<double> root = std::sqrt(half * half - w0 * w0);
  Sections sections;
  for (const std::complex<double> q : {half + root, half - root}) {
    const double d0 = std::norm(q);
    const double gain = d0 / (w0 * w0);
    sections.push_back(Bilinear(gain, 0, gain * w0 * w0, -2 * q.real(), d0));
  }
  return sections;
}

} // namespace quelvo::dsp
