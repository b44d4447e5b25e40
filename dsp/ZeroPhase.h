#pragma once

// Display filters without delay, for a recording looked at after the fact:
// the chain run forward, then backward over what it gave.
#include "ChannelFilter.h"

#include <span>
#include <vector>

namespace quelvo::dsp {

// Samples [from, from + count) of `signal`, filtered forward and backward
// over the stretch that reaches `margin` samples further on either side,
// where the signal allows. Each pass settles at its first sample, so an
// electrode offset at the stretch's edge does not ring; with a margin of
// several of the filter's time constants, the samples returned no longer
// depend on it. Samples that are no number (a recording's gaps) stay so, and
// each run between them is filtered on its own. Throws std::invalid_argument
// as ChannelFilter::Configure.
std::vector<float> ZeroPhaseWindow(const FilterSettings &settings, double rateHz,
                                   std::span<const float> signal, size_t from, size_t count,
                                   size_t margin);

} // namespace quelvo::dsp
