#pragma once

// Causal IIR filter designs as cascades of second-order sections, in double
// precision, for display filtering at the receiver's sample rate.
#include <vector>

namespace quelvo::dsp {

// One second-order section; a0 is 1.
struct Biquad {
  double b0, b1, b2, a1, a2;
};
using Sections = std::vector<Biquad>;

// Butterworth low-pass and high-pass of an even order, by the bilinear
// transform with the cut-off pre-warped, so that the -3 dB point lands on
// `cutoffHz`. Throws std::invalid_argument for an odd or non-positive order
// or a cut-off outside (0, rate/2).
Sections ButterworthLowPass(int order, double cutoffHz, double rateHz);
Sections ButterworthHighPass(int order, double cutoffHz, double rateHz);
// Butterworth band-pass from a low-pass prototype of an even `order` (twice
// that many poles), both edges pre-warped to -3 dB; the gain is 1 at the
// band's (warped) geometric centre and flat across the band, where a
// high-pass and a low-pass in a row would sag between close edges. Throws
// std::invalid_argument unless 0 < low < high < rate/2.
Sections ButterworthBandPass(int order, double lowHz, double highHz, double rateHz);

// The mains notch: a second-order Butterworth band-stop whose zeros sit
// exactly on the mains frequency (the centre is pre-warped, not its edges),
// with the width chosen so that mains +- NOTCH_HALF_WIDTH_HZ is damped by at
// least NOTCH_DEPTH_DB. Narrower designs (a notch from its Q) lose their depth
// next to the mains frequency, and band-stops from pre-warped edges miss the
// centre near the Nyquist frequency.
inline constexpr double NOTCH_DEPTH_DB = 45.0;
inline constexpr double NOTCH_HALF_WIDTH_HZ = 0.5;
Sections MainsNotch(double mainsHz, double rateHz);

} // namespace quelvo::dsp
