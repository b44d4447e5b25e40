#pragma once

// Filters without delay, for a recording looked at after the fact: the
// chain run forward, then backward over what it gave.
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

// A cascade run forward, then backward, over `data` in place: no delay, the
// square of its gain. The ends are extended by `pad` samples (at most one
// fewer than the data has) mirrored about the end sample, and each pass
// starts settled on its first sample, so that neither an offset nor a slope
// at an edge rings into the data. State is kept in double precision.
void FiltFilt(const Sections &sections, std::span<float> data, size_t pad);

} // namespace quelvo::dsp
