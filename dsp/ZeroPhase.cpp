#include "dsp/ZeroPhase.h"

#include <algorithm>

namespace quelvo::dsp {

std::vector<float> ZeroPhaseWindow(const FilterSettings &settings, double rateHz,
                                   std::span<const float> signal, size_t from, size_t count,
                                   size_t margin) {
  from = std::min(from, signal.size());
  count = std::min(count, signal.size() - from);
  ChannelFilter filter;
  filter.Configure(settings, rateHz);
  if (!filter.Active())
    return {signal.begin() + static_cast<std::ptrdiff_t>(from),
            signal.begin() + static_cast<std::ptrdiff_t>(from + count)};
  const size_t begin = from > margin ? from - margin : 0;
  const size_t end = std::min(signal.size(), from + count + margin);
  std::vector<double> stretch(signal.begin() + static_cast<std::ptrdiff_t>(begin),
                              signal.begin() + static_cast<std::ptrdiff_t>(end));
  const auto n = static_cast<int>(stretch.size());
  filter.Process(stretch.data(), stretch.data(), n);
  std::reverse(stretch.begin(), stretch.end());
  filter.Restart();
  filter.Process(stretch.data(), stretch.data(), n);
  std::reverse(stretch.begin(), stretch.end());
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<float>(stretch[from - begin + i]);
  return out;
}

} // namespace quelvo::dsp
